#pragma once
// The "Network communication" dialog: host and port of a link server, a connection test, and
// the link client operations that connect, send a command, read a reply and say goodbye.
#include <functional>
#include <string>

#include "link/link_client.h"
#include "link/link_server.h"
#include "platform/tcp/tcp_client.h"
#include "platform/tcp/tcp_server.h"
#include "platform/ui/controls.h"
#include "util/ui_worker.h"

// The link client of the dialog aims at LinkHost:LinkPort and keeps its replies in LastReply.
class TFormKeyDll : public ui::Form, public LinkClient {
 public:
  // Builds the controls and runs FormCreate. The dialog starts hidden.
  TFormKeyDll();
  ~TFormKeyDll() override;

  ui::Label Label1;
  ui::Edit edtHost;
  ui::Edit LabeledEdit1;
  ui::Button BitBtnTry;
  ui::Button BitBtnAuto;
  ui::Button BitBtnMq;
  ui::Button OKButton;

  // The link server; created switched off, nothing in the application switches it on.
  LinkServer TCPServerOvt;

  // The network search run by the "Auto" button; set by whoever wires the dialog up. Empty:
  // the button does nothing.
  std::function<void()> autoSearch;
  // Where the search runs (server_search.h): while it is pending, "Auto" starts no second one.
  // Last: gone first, so no result reaches a dialog being destroyed.
  bool SearchPending() const { return searchWorker.Pending(); }

  // Takes the host from edtHost into LinkHost, then TestTarget.
  bool TestConn(int tp);

  // Sizes the dialog around its buttons, posts the start-up notification (1, 0), recomputes
  // the version text.
  void FormCreate();
  // Fills the fields from LinkHost and LinkPort.
  void FormShow();
  // TestConn with message boxes, on LinkPort as last stored by OK (not the field's text).
  void BitBtnTryClick();
  // Runs autoSearch, unless a search is still pending.
  void BitBtnAutoClick();
  // Posts the notification (0, 85); sends nothing.
  void BitBtnMqClick();
  // Stores the host field (cut to 30) in LinkHost, then the port field in LinkPort and hides
  // the dialog. A port text that is not an integer from 1 to 65535 is reported by the default
  // error report; the host stays stored, LinkPort and the dialog stay as they were.
  void OKButtonClick();

 protected:
  std::string TargetHost() const override;
  int32_t TargetPort() const override;
  void KeepReply(const std::string& reply) override;
  std::string KeptReply() const override;

 public:
  UiWorker searchWorker;
};
