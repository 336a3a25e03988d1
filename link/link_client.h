#pragma once
// The link client: connects to a link server, reads its greeting, sends commands, reads replies
// and says goodbye over the link protocol. Its target and last reply are the subclass's: the
// dialog's are the process-wide LinkHost, LinkPort and LastReply (UI thread); the server
// search's worker makes a client of its own with a target and reply of its own. One thread at a
// time. Each call waits up to connectTimeoutMs for a connect and readTimeoutMs for each read;
// TcpError never leaves a call (a lost connection is closed and reported in the mode `tp`).
#include <cstdint>
#include <string>

#include "platform/tcp/tcp_client.h"

// Reporting modes of the client operations (`tp`): any value other than these two is silent.
inline constexpr int kReportMessageBox = 0;
inline constexpr int kReportLog = 1;

// The link client's connect time-out.
inline constexpr int kLinkConnectTimeoutMs = 5000;

class LinkClient {
 public:
  LinkClient() = default;
  virtual ~LinkClient() = default;
  LinkClient(const LinkClient&) = delete;
  LinkClient& operator=(const LinkClient&) = delete;

  platform::tcp::TcpClient TCPClientOvt;
  // True from a successful connect until the connection is closed again.
  bool ConnectionActive = false;
  // Header check of the last reply read by ReadServer.
  bool AnswerOk = false;
  // How long a read waits for further data before it gives up with an empty line.
  int readTimeoutMs = 2000;
  // How long a connect waits for the peer's answer before it fails with "Connection timed
  // out": a silent host ends the attempt here, not after the system's minutes of SYN retries.
  int connectTimeoutMs = kLinkConnectTimeoutMs;

  // Reads one reply line; its payload, or " " when it carried no valid header (a read that
  // timed out gives " " too). Throws platform::tcp::TcpError when the connection is lost; the
  // client side is then closed and ConnectionActive is false.
  std::string ReadServer();
  // Connects to the target (the port's low 16 bits) unless a connection is open, and reads the
  // greeting into the last reply. A connect error is logged and shown with tp 0 and goes no
  // further; NumCall only names the caller (1 disconnect and send, 4 test). True when a
  // connection was open or has been made, also when the peer dropped it again before its
  // greeting (that loss is reported in mode tp, and ConnectionActive is then false).
  bool ConnectToServer(int NumCall, int tp);
  // Connects if needed, sends the goodbye (02) and closes.
  void DisconnectServer(int tp);
  // Sends command 03 with `s` and reads the reply into the last reply; the connection stays
  // open. Reports with message boxes, then runs the UI queue: UI thread only.
  void SendStrToServer(const std::string& s);
  // Sends "Mq" + s as command 03, then says goodbye; "No answer from server" when it could not.
  void SendMqToServer(const std::string& s);
  // Connects to the target, sends 01, reports the reply and says goodbye. True when the
  // connection could be made, whatever followed: a peer that drops the connection after
  // accepting it is reported once, in mode tp, as the lost connection. Mode 0 shows message
  // boxes (UI thread); mode 1 only logs, from any thread.
  bool TestTarget(int tp);

 protected:
  virtual std::string TargetHost() const = 0;
  virtual int32_t TargetPort() const = 0;
  virtual void KeepReply(const std::string& reply) = 0;
  virtual std::string KeptReply() const = 0;

 private:
  // An open connection failed under `routine`: close it, clear the flag, report in mode tp.
  void ConnectionLost(const char* routine, const platform::tcp::TcpError& e, int tp);
};
