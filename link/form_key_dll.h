#pragma once
// The "Network communication" dialog: host and port of a link server, a connection test, and
// the link client operations that connect, send a command, read a reply and say goodbye.
#include <functional>
#include <string>

#include "link/link_server.h"
#include "platform/tcp/tcp_client.h"
#include "platform/tcp/tcp_server.h"
#include "platform/ui/controls.h"

// Reporting modes of the client operations (`tp`): any value other than these two is silent.
inline constexpr int kReportMessageBox = 0;
inline constexpr int kReportLog = 1;

// The link client's connect time-out.
inline constexpr int kLinkConnectTimeoutMs = 5000;

class TFormKeyDll : public ui::Form {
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

  platform::tcp::TcpClient TCPClientOvt;
  // The link server; created switched off, nothing in the application switches it on.
  LinkServer TCPServerOvt;

  // True from a successful connect until the connection is closed again.
  bool ConnectionActive = false;
  // Header check of the last reply read by ReadServer.
  bool AnswerOk = false;
  // How long a read waits for further data before it gives up with an empty line.
  int readTimeoutMs = 2000;
  // How long a connect waits for the peer's answer before it fails with "Connection timed
  // out": a silent host ends the attempt here, not after the system's minutes of SYN retries.
  int connectTimeoutMs = kLinkConnectTimeoutMs;

  // The network search run by the "Auto" button; set by whoever wires the dialog up. Empty:
  // the button does nothing.
  std::function<void()> autoSearch;

  // Reads one reply line; its payload, or " " when it carried no valid header (a read that
  // timed out gives " " too). Throws platform::tcp::TcpError when the connection is lost; the
  // client side is then closed and ConnectionActive is false.
  std::string ReadServer();
  // Connects to LinkHost:LinkPort (low 16 bits) unless a connection is open, and reads the
  // greeting into LastReply. A connect error is logged and shown with tp 0 and goes no further;
  // NumCall only names the caller (1 disconnect and send, 4 test). True when a connection was
  // open or has been made, also when the peer dropped it again before its greeting (that loss
  // is reported in mode tp, and ConnectionActive is then false).
  bool ConnectToServer(int NumCall, int tp);
  // Connects if needed, sends the goodbye (02) and closes.
  void DisconnectServer(int tp);
  // Sends command 03 with `s` and reads the reply into LastReply; the connection stays open.
  // Reports with message boxes.
  void SendStrToServer(const std::string& s);
  // Sends "Mq" + s as command 03, then says goodbye; "No answer from server" when it could not.
  void SendMqToServer(const std::string& s);
  // Takes the host from edtHost, connects, sends 01, reports the reply and says goodbye. True
  // when the connection could be made, whatever followed: a peer that drops the connection
  // after accepting it is reported once, in mode tp, as the lost connection.
  bool TestConn(int tp);

  // Sizes the dialog around its buttons, posts the start-up notification (1, 0), recomputes
  // the version text.
  void FormCreate();
  // Fills the fields from LinkHost and LinkPort.
  void FormShow();
  // TestConn with message boxes, on LinkPort as last stored by OK (not the field's text).
  void BitBtnTryClick();
  // Runs autoSearch.
  void BitBtnAutoClick();
  // Posts the notification (0, 85); sends nothing.
  void BitBtnMqClick();
  // Stores the host field (cut to 30) in LinkHost, then the port field in LinkPort and hides
  // the dialog. A port text that is not an integer from 1 to 65535 is reported by the default
  // error report; the host stays stored, LinkPort and the dialog stay as they were.
  void OKButtonClick();

 private:
  // An open connection failed under `routine`: close it, clear the flag, report in mode tp.
  void ConnectionLost(const char* routine, const platform::tcp::TcpError& e, int tp);
};
