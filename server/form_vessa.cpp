#include "server/form_vessa.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/ini/ini.h"
#include "platform/netenum/application_net_enum.h"
#include "platform/sys/interfaces.h"
#include "platform/sys/sys.h"
#include "platform/ui/application.h"
#include "server/network_browser.h"
#include "server/status_addresses.h"
#include "util/link_settings.h"
#include "util/log.h"
#include "util/numbers.h"
#include "util/version.h"

TFormVessa* FormVessa = nullptr;

namespace {

// The conversion error of operator input, shown by the default error report.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Share of the grid's client width for each column, in hundredths.
const int kColumnPercent[kGridColumns] = {30, 13, 5, 13, 11, 11, 15};

// A grid row with every cell a single blank.
std::vector<std::string> BlankRow() {
  return std::vector<std::string>(kGridColumns, " ");
}

// The longest host name the status list resolves.
constexpr size_t kMaxHostNameLength = 256;

bool ValidPort(int64_t p) {
  return p >= 1 && p <= 65535;
}

}  // namespace

TFormVessa::TFormVessa() : TFormVessa(Options{}) {}

TFormVessa::TFormVessa(Options options) : ui::Form("FormVessa"), options_(std::move(options)) {
  if (options_.exePath.empty()) options_.exePath = platform::sys::ExecutablePath();
  // The settings and log files sit beside the executable and are named after it: its path with
  // the extension (if it has one) replaced.
  files_ = platform::sys::InstanceFilesOf(options_.exePath);
  display_ = DisplayChannel::Create([this](DisplayChanges& changes) { Apply(changes); });
  SetVisible(false);  // shown by TimerOpen once the loop runs
  BuildControls();
  FormCreate();
  auto& app = ui::Application::Instance();
  app.CreateForm(*this);
  if (!app.MainForm()) app.SetMainForm(this);
  Target::Instance().Attach(display_, this);
  SetMainWindowTarget(&Target::Instance());
}

TFormVessa::~TFormVessa() {
  SetMainWindowTarget(nullptr);
  Target::Instance().Detach(display_);
  // The server goes first: its threads end here, and none of them can reach the form later.
  IdTCPServer1.reset();
  display_->Close();
  if (TrayIcon1.Shown()) TrayIcon1.Remove();
  auto& app = ui::Application::Instance();
  if (app.MainForm() == this) app.SetMainForm(nullptr);
  if (FormVessa == this) FormVessa = nullptr;
}

void TFormVessa::EndServing() {
  IdTCPServer1->Stop();
  if (TrayIcon1.Shown()) TrayIcon1.Remove();
}

void TFormVessa::BuildControls() {
  SetCaption("Vessa Server");
  SetClientSize(717, 481);

  Label2.SetBounds(8, 0, 120, 13);
  Label2.SetAnchors(ui::akTop | ui::akLeft);
  Label2.SetBold(true);
  Label2.SetCaption("No users connected");

  Label1.SetBounds(8, 13, 120, 13);
  Label1.SetAnchors(ui::akTop | ui::akLeft);
  Label1.SetEnabled(false);

  StringGridClients.SetBounds(8, 31, 531, 384);
  StringGridClients.SetAnchors(ui::akLeft | ui::akTop | ui::akRight | ui::akBottom);
  StringGridClients.SetFixedRows(1);
  StringGridClients.SetDefaultRowHeight(18);
  StringGridClients.SetTabOrder(6);

  BitBtn3.SetBounds(545, 8, 164, 25);
  BitBtn3.SetAnchors(ui::akTop | ui::akRight);
  BitBtn3.SetCaption("Show Net");
  BitBtn3.SetTabOrder(3);
  BitBtn3.OnClick = [this] { BitBtn3Click(); };

  trvNetwork.SetBounds(545, 32, 164, 383);
  trvNetwork.SetAnchors(ui::akTop | ui::akRight | ui::akBottom);
  trvNetwork.SetIndent(19);
  trvNetwork.SetTabOrder(1);

  ListBox2.SetBounds(7, 421, 532, 52);
  ListBox2.SetAnchors(ui::akLeft | ui::akRight | ui::akBottom);
  ListBox2.SetBold(true);
  ListBox2.SetItemHeight(13);
  ListBox2.SetTabOrder(4);

  Label5.SetBounds(547, 445, 6, 13);
  Label5.SetAnchors(ui::akRight | ui::akBottom);
  Label5.SetFontColor(ui::Color::Blue);
  Label5.SetCaption("0");

  LabeledEdit1.SetBounds(587, 421, 121, 21);
  LabeledEdit1.SetAnchors(ui::akRight | ui::akBottom);
  LabeledEdit1.SetLabelCaption("Port: ");
  LabeledEdit1.SetText(std::to_string(kDefaultPort));
  LabeledEdit1.SetTabOrder(5);
  LabeledEdit1.OnKeyUp = [this](int key) { LabeledEdit1KeyUp(key); };

  BitBtn2.SetBounds(635, 448, 33, 25);
  BitBtn2.SetAnchors(ui::akRight | ui::akBottom);
  BitBtn2.SetPicture(ui::PictureId::ToIcon);
  BitBtn2.SetHint("To icon");
  BitBtn2.SetTabOrder(2);
  BitBtn2.OnClick = [this] { BitBtn2Click(); };

  BitBtn1.SetBounds(675, 448, 33, 25);
  BitBtn1.SetAnchors(ui::akRight | ui::akBottom);
  BitBtn1.SetPicture(ui::PictureId::Close);
  BitBtn1.SetHint("Close application");
  BitBtn1.SetTabOrder(0);
  BitBtn1.OnClick = [this] { BitBtn1Click(); };

  popUpOptions.AddItem("Options1", "Show...", [this] { Options1Click(); });
  popUpOptions.AddItem("Log1", "Log...", [this] { LogItemClick(); });
  popUpOptions.AddItem("CloseApp1", "Close App...", [this] { CloseApp1Click(); });

  TimerOpen.SetInterval(100);
  TimerOpen.SetTimerEnabled(false);
  TimerOpen.OnTimer = [this] { TimerOpenTimer(); };

  TrayIcon1.SetPicture(ui::PictureId::Idle);
  TrayIcon1.SetTip(files_.tip);
  TrayIcon1.OnMouseDown = [this](ui::MouseButton b, int x, int y) { TrayIcon1MouseDown(b, x, y); };

  OnShow = [this] { FormShow(); };
  OnClose = [this](ui::CloseAction& a) { FormClose(a); };
  OnResize = [this] { FormResize(); };
  OnMessage = [this](unsigned msg, uint32_t w, int32_t l) {
    if (msg == kNotifyMessage) WMNotify(w, l);
  };
}

void TFormVessa::FormCreate() {
  SetStayOnTop(true);
  ComputeVersionText();
  LogWithTime = true;
  InitLogFile(files_.logPath, "LOG-FILE Korvath");
  ReadIni();

  IdTCPServer1 = std::make_unique<RequestServer>(*display_);
  IdTCPServer1->SetLimits(serverLimits_);
  IdTCPServer1->clients.With([](TableTransaction& tx) { tx.table().ResetAll(); });
  StringGridClients.SetRowCount(2);
  StringGridClients.SetRow(1, BlankRow());

  LabeledEdit1.SetText(std::to_string(Port));
  SetPort();

  SetBorderIcons(ui::biSystemMenu);
  TrayIcon1.Add();
  TimerOpen.SetTimerEnabled(true);

  // Bottom-right corner of the whole screen.
  const ui::ScreenSize screen = ui::Application::Instance().Screen();
  SetPosition(screen.width - ClientWidth(), screen.height - ClientHeight());

  StringGridClients.SetRowCount(2);
  StringGridClients.SetRow(0, std::vector<std::string>(kGridHeadings.begin(), kGridHeadings.end()));
}

void TFormVessa::ReadIni() {
  LogPendingIOError();
  // Read once, so that every key comes from the same content.
  const platform::ini::Profile ini = platform::ini::Profile::Load(files_.iniPath);
  // A stored number that is no port is treated like a value that is no number: it would
  // listen on its low 16 bits, or on a port nobody can know.
  Port = ReadPortSetting(ini, files_.section, options_.defaultPort);
  LinkPort = Port;
  serverSettings_ = ReadServerSettings(ini, files_.iniPath, files_.section);
  serverLimits_ = ConnectionLimits(serverSettings_);
  SetLogFileLimit(static_cast<uint64_t>(serverSettings_.logLimitMB) << 20);
}

bool TFormVessa::WriteIni() {
  LogPendingIOError();
  int err = 0;
  if (platform::ini::WriteInteger(files_.iniPath, files_.section, "Port", Port, &err)) return true;
  writeError_ = platform::ini::ErrorText(err);
  SaveErr("WriteIni: " + files_.iniPath + ": " + writeError_);
  return false;
}

// The port field as a port: a text that is no integer, or an integer outside 1 to 65535, is
// reported by the default error report and gives nothing.
std::optional<int32_t> TFormVessa::PortFromField() {
  const std::string& text = LabeledEdit1.Text();
  const std::optional<uint32_t> v = StrictInt32(text);
  try {
    if (!v) throw EConvertError("'" + text + "' is not a valid integer value");
    const int32_t port = static_cast<int32_t>(*v);
    if (!ValidPort(port)) throw EConvertError("'" + text + "' is not a valid port (1 to 65535)");
    return port;
  } catch (const EConvertError& e) {
    ui::Application::Instance().ShowException(e);
    return std::nullopt;
  }
}

bool TFormVessa::SetPort() {
  const std::optional<int32_t> port = PortFromField();
  if (!port) return false;
  Port = *port;
  LabeledEdit1.SetBackColor(ui::Color::Window);
  try {
    IdTCPServer1->Stop();
    IdTCPServer1->Start(static_cast<uint16_t>(Port));
    listenError_.clear();
  } catch (const std::exception& e) {
    IdTCPServer1->Stop();
    listenError_ = e.what();
    LabeledEdit1.SetBackColor(ui::Color::Red);
    SaveErr(std::string("SetPort: ") + e.what());
    ui::Application::Instance().MessageBox(e.what(), "", ui::MessageKind::Error);
  }
  return true;
}

void TFormVessa::LabeledEdit1KeyUp(int /*key*/) {
  // A key that leaves the port as it is (an arrow, Shift) must not drop every client.
  const std::optional<uint32_t> port = StrictInt32(LabeledEdit1.Text());
  if (port && static_cast<int32_t>(*port) == Port && IdTCPServer1->Active()) {
    RefreshStatus();
    return;
  }
  if (SetPort()) RefreshStatus();
}

void TFormVessa::FormShow() {
  LabeledEdit1.SetText(std::to_string(Port));
}

void TFormVessa::TimerOpenTimer() {
  TimerOpen.SetTimerEnabled(false);
  Options1Click();
}

void TFormVessa::Options1Click() {
  Show();
  BringToFront();
}

void TFormVessa::BitBtn2Click() {
  Hide();
}

void TFormVessa::FormClose(ui::CloseAction& action) {
  // Closing the window never ends the program: it only goes to the tray.
  action = ui::CloseAction::None;
  Hide();
}

void TFormVessa::CloseApp1Click() {
  const std::optional<int32_t> port = PortFromField();
  if (!port) return;
  Port = *port;
  if (!WriteIni()) {
    // The operator must not leave believing the port was kept.
    ui::Application::Instance().MessageBox(
        "The port " + std::to_string(Port) + " could not be saved to " + files_.iniPath + ": " +
            writeError_ + ". The next start uses the port the file holds.",
        files_.section, ui::MessageKind::Error);
  }
  TrayIcon1.Remove();
  auto& app = ui::Application::Instance();
  app.ProcessMessages();
  app.Terminate();
}

void TFormVessa::BitBtn1Click() {
  CloseApp1Click();
}

void TFormVessa::SetNetEnum(std::shared_ptr<platform::netenum::NetEnum> net, TickSource ticks) {
  netEnum_ = std::move(net);
  walkTicks_ = std::move(ticks);
}

// "Show Net": the walk runs on a worker while the window goes on; its result fills the tree on
// the UI thread. Its lines reach the log as a walk on the UI thread would write them.
void TFormVessa::BitBtn3Click() {
  if (walkWorker_.Pending()) return;  // one walk at a time
  std::shared_ptr<platform::netenum::NetEnum> net = netEnum_;
  if (!net) net = platform::netenum::SharedApplicationNetEnum();
  walkWorker_.Start<std::optional<NetworkWalk>>(
      [net, ticks = walkTicks_]() -> std::optional<NetworkWalk> {
        try {
          return WalkNetwork(*net, ticks);
        } catch (const std::exception& e) {
          SaveErr(std::string("GetNetwork: ") + e.what());
          return std::nullopt;  // the window ends the walk all the same
        }
      },
      [this](std::optional<NetworkWalk> walk) {
        if (walk) ShowNetworkWalk(trvNetwork, *walk, walkTicks_);
        walkBusy_.reset();
        BitBtn3.SetEnabled(true);
      });
  trvNetwork.Clear();
  walkBusy_.emplace();
  BitBtn3.SetEnabled(false);
}

// An open viewer shows the log as it is now, too.
void TFormVessa::LogItemClick() {
  if (!logViewer_) return;
  if (logViewer_->Visible() && logViewer_->OnShow) logViewer_->OnShow();
  logViewer_->Show();
}

void TFormVessa::TrayIcon1MouseDown(ui::MouseButton button, int x, int y) {
  if (button == ui::MouseButton::Right) popUpOptions.Popup(x, y);
}

void TFormVessa::AddTrayMenuItem(std::string name, std::string caption,
                                 std::function<void()> onClick) {
  auto& items = popUpOptions.items;
  auto close = std::find_if(items.begin(), items.end(),
                            [](const ui::MenuItem& m) { return m.name == "CloseApp1"; });
  items.insert(close, ui::MenuItem{std::move(name), std::move(caption), std::move(onClick)});
}

void TFormVessa::FormResize() {
  const int width = StringGridClients.ClientWidth();
  for (int c = 0; c < kGridColumns; ++c) {
    // width * percent is exact, so a share that lies halfway goes to the even neighbour.
    const double share = static_cast<double>(width) * kColumnPercent[c] / 100.0;
    StringGridClients.SetColWidth(c, static_cast<int>(RoundHalfEven(share)));
  }
}

void TFormVessa::CheckConnections() {
  IdTCPServer1->CheckConnections();
}

void TFormVessa::UpdateTrayIcon() {
  TrayIcon1.SetPicture(trayConnected_ ? ui::PictureId::Connected : ui::PictureId::Idle);
}

void TFormVessa::RefreshStatus() {
  statusWorker_.Start<std::vector<std::string>>(
      [] {
        return StatusAddresses(
            platform::sys::ResolveIPv4(platform::sys::HostName().substr(0, kMaxHostNameLength)),
            platform::sys::UpInterfaceIPv4());
      },
      [this](std::vector<std::string> addresses) { ShowStatusAddresses(addresses); });
  std::string domain;
  GetUserAndDomain(user_, domain);
  SetCaption(VersionText + " Domain: " + domain + " User: " + user_);
}

void TFormVessa::ShowStatusAddresses(const std::vector<std::string>& addresses) {
  ListBox2.Clear();
  if (addresses.empty()) {
    ListBox2.Add("NO IP");
  } else {
    for (const std::string& a : addresses) ListBox2.Add(a + " :" + std::to_string(Port));
  }
}

bool TFormVessa::GetUserAndDomain(std::string& user, std::string& domain) {
  std::string u, d;
  if (!platform::sys::CurrentUserAndDomain(u, d)) return false;
  // The account names fit 49 characters; a longer one counts as not found.
  if (u.size() > 49 || d.size() > 49) return false;
  user = u;
  domain = d;
  return true;
}

void TFormVessa::WMNotify(uint32_t w, int32_t l) {
  if (w == 1 && l == 0) RefreshStatus();
}

TFormVessa::Target& TFormVessa::Target::Instance() {
  static Target target;
  return target;
}

void TFormVessa::Target::Attach(std::shared_ptr<DisplayChannel> channel, TFormVessa* form) {
  std::lock_guard<std::mutex> lock(mutex_);
  channel_ = std::move(channel);
  form_ = form;
}

void TFormVessa::Target::Detach(const std::shared_ptr<DisplayChannel>& channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (channel_ != channel) return;
  channel_.reset();
  form_ = nullptr;
}

bool TFormVessa::Target::HandleAllocated() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return channel_ != nullptr;
}

// The notification reaches the window only while it is attached: the window detaches before
// it goes. Where the platform has window messages it is the notification message posted to the
// window (posting never blocks, so it is done under the lock that Detach waits for); elsewhere
// a closure on the display channel, which runs only while the channel is open.
void TFormVessa::Target::PostNotification(uint32_t w, int32_t l) {
  std::shared_ptr<DisplayChannel> channel;
  TFormVessa* form = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!channel_) return;
    if (ui::Application::Instance().PostWindowMessage(*form_, kNotifyMessage, w, l)) return;
    channel = channel_;
    form = form_;
  }
  channel->PostIfOpen([form, w, l] { form->WMNotify(w, l); });
}

void TFormVessa::Apply(DisplayChanges& p) {
  if (p.commandWord) Label1.SetCaption(*p.commandWord);
  if (p.statusNumber) Label5.SetCaption(std::to_string(*p.statusNumber));
  if (!p.rows.empty() || p.rowCount > 0) ApplyRows(p);
  if (p.summary) Label2.SetCaption(*p.summary);
  if (p.trayConnected) {
    trayConnected_ = *p.trayConnected;
    UpdateTrayIcon();
  }
}

void TFormVessa::ApplyRows(const DisplayChanges& p) {
  // Rows exist for slots 0 to 36 only (grid rows 1 to 37); the grid never shrinks.
  int rows = p.rowCount;
  for (const auto& [row, change] : p.rows) rows = std::max(rows, row + 1);
  rows = std::min(rows, kSlotCount + 1);
  if (StringGridClients.RowCount() < rows) StringGridClients.SetRowCount(rows);
  for (const auto& [row, change] : p.rows) {
    if (row < 1 || row > kSlotCount) continue;
    StringGridClients.SetRow(
        row, change.blank ? BlankRow()
                          : std::vector<std::string>(change.cells.begin(), change.cells.end()));
  }
}
