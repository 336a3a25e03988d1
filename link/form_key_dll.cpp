#include "link/form_key_dll.h"

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/ui/application.h"
#include "util/link_settings.h"
#include "util/notify.h"
#include "util/numbers.h"
#include "util/version.h"

TFormKeyDll::TFormKeyDll()
    : ui::Form("FormKeyDll"),
      Label1(this, "Label1"),
      edtHost(this, "edtHost"),
      LabeledEdit1(this, "LabeledEdit1"),
      BitBtnTry(this, "BitBtnTry"),
      BitBtnAuto(this, "BitBtnAuto"),
      BitBtnMq(this, "BitBtnMq"),
      OKButton(this, "OKButton") {
  SetCaption("Network communication");
  SetBorderIcons(ui::biSystemMenu);  // the close box only
  SetVisible(false);

  Label1.SetBounds(8, 8, 185, 13);
  Label1.SetCaption("Host (e.g. 127.0.0.1 or ComputerName)");
  // Wider fonts than the design's can cut the caption at the label's edge; the hint shows it
  // whole.
  Label1.SetHint(Label1.Caption());

  edtHost.SetBounds(8, 24, 185, 24);
  edtHost.SetBold(true);
  edtHost.SetFontPointSize(10);

  LabeledEdit1.SetBounds(48, 54, 146, 21);
  LabeledEdit1.SetLabelCaption("Port: ");

  BitBtnTry.SetBounds(7, 84, 49, 25);
  BitBtnTry.SetCaption("&Try");
  BitBtnTry.SetPicture(ui::PictureId::Try);
  BitBtnTry.OnClick = [this] { BitBtnTryClick(); };

  BitBtnAuto.SetBounds(55, 84, 57, 25);
  BitBtnAuto.SetCaption("Auto");
  BitBtnAuto.SetPicture(ui::PictureId::Auto);
  BitBtnAuto.OnClick = [this] { BitBtnAutoClick(); };

  BitBtnMq.SetBounds(111, 84, 33, 25);
  BitBtnMq.SetCaption("Mq");
  BitBtnMq.OnClick = [this] { BitBtnMqClick(); };

  OKButton.SetBounds(143, 84, 51, 25);
  OKButton.SetCaption("OK");
  OKButton.SetPicture(ui::PictureId::Ok);
  OKButton.SetDefault(true);
  OKButton.OnClick = [this] { OKButtonClick(); };

  int order = 0;
  for (ui::Control* c : std::initializer_list<ui::Control*>{
           &Label1, &edtHost, &LabeledEdit1, &BitBtnTry, &BitBtnAuto, &BitBtnMq, &OKButton}) {
    c->SetTabOrder(order++);
  }

  OnShow = [this] { FormShow(); };
  FormCreate();
  ui::Application::Instance().CreateForm(*this);
}

TFormKeyDll::~TFormKeyDll() {
  TCPServerOvt.Stop();
  TCPClientOvt.Close();
}

void TFormKeyDll::FormCreate() {
  const ui::Rect& ok = OKButton.Bounds();
  SetClientSize(ok.left + ok.width + 8, ok.top + ok.height + 8);
  ConnectionActive = false;
  NotifyMainWindow(1, 0);  // the start-up notification
  ComputeVersionText();
}

void TFormKeyDll::FormShow() {
  // Centred over the main window when there is one.
  if (ui::Form* owner = ui::Application::Instance().MainForm(); owner && owner != this) {
    const ui::Rect& o = owner->Bounds();
    SetPosition(o.left + (o.width - ClientWidth()) / 2, o.top + (o.height - ClientHeight()) / 2);
  }
  edtHost.SetText(LinkHost);
  LabeledEdit1.SetText(std::to_string(LinkPort));
}

void TFormKeyDll::BitBtnTryClick() {
  // The port is LinkPort as last stored by OK, not what the port field shows now.
  TestConn(kReportMessageBox);
}

void TFormKeyDll::BitBtnAutoClick() {
  if (autoSearch && !SearchPending()) autoSearch();
}

bool TFormKeyDll::TestConn(int tp) {
  SetLinkHost(edtHost.Text());
  return TestTarget(tp);
}

std::string TFormKeyDll::TargetHost() const {
  return LinkHost;
}

int32_t TFormKeyDll::TargetPort() const {
  return LinkPort;
}

void TFormKeyDll::KeepReply(const std::string& reply) {
  SetLastReply(reply);
}

std::string TFormKeyDll::KeptReply() const {
  return LastReply;
}

void TFormKeyDll::BitBtnMqClick() {
  // Sends nothing; the main window does not act on this pair.
  NotifyMainWindow(0, 85);
}

void TFormKeyDll::OKButtonClick() {
  SetLinkHost(edtHost.Text());
  const std::string& text = LabeledEdit1.Text();
  const std::optional<uint32_t> port = StrictInt32(text);
  if (!port) {
    ui::Application::Instance().ShowException(
        std::invalid_argument("'" + text + "' is not a valid integer value"));
    return;
  }
  // The client connects on the low 16 bits; a number that is no TCP port would silently aim
  // it elsewhere, so it is refused like a non-integer and the stored port stays.
  const int32_t value = static_cast<int32_t>(*port);
  if (value < 1 || value > 65535) {
    ui::Application::Instance().ShowException(
        std::out_of_range("'" + text + "' is not a valid port (1 to 65535)"));
    return;
  }
  LinkPort = value;
  // OK ends the showing of the dialog, as it ends a modal one.
  Hide();
}
