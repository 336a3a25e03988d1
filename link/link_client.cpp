#include "link/link_client.h"

#include <string>

#include "platform/ui/application.h"
#include "util/line_header.h"
#include "util/log.h"

namespace {

const char kConnectedPrefix[] = "Successful connection to server! -> ";
const char kUnableToConnect[] = "Unable to connect to server!";

void ShowMessage(const std::string& text, ui::MessageKind kind) {
  ui::Application::Instance().MessageBox(text, "", kind);
}

}  // namespace

void LinkClient::ConnectionLost(const char* routine, const platform::tcp::TcpError& e, int tp) {
  TCPClientOvt.Close();
  ConnectionActive = false;
  if (tp == kReportMessageBox) {
    ui::Application::Instance().ShowException(e);
  } else if (tp == kReportLog) {
    SaveErr(std::string(routine) + ": " + e.what());
  }
}

std::string LinkClient::ReadServer() {
  std::string line;
  try {
    line = TCPClientOvt.ReadLine();  // empty when nothing complete came within the time-out
  } catch (const platform::tcp::TcpError&) {
    TCPClientOvt.Close();
    ConnectionActive = false;
    throw;
  }
  AnswerOk = false;
  if (line.size() > 11) AnswerOk = CheckLineHeader(line);
  return AnswerOk ? line : " ";
}

bool LinkClient::ConnectToServer(int NumCall, int tp) {
  (void)NumCall;  // names the caller only
  // An open connection is taken as it is; a failed write or read has already closed it.
  if (ConnectionActive) return true;
  TCPClientOvt.host = TargetHost();
  TCPClientOvt.port = static_cast<uint16_t>(TargetPort());
  TCPClientOvt.readTimeoutMs = readTimeoutMs;
  TCPClientOvt.connectTimeoutMs = connectTimeoutMs;
  try {
    TCPClientOvt.Connect();
  } catch (const platform::tcp::TcpError& e) {
    TCPClientOvt.Close();
    if (tp == kReportMessageBox) {
      SaveErr(std::string("ConnectToServer: ") + e.what());
      ShowMessage(std::string("Server connection: ") + e.what(), ui::MessageKind::Error);
    }
    return false;
  }
  if (!TCPClientOvt.Connected()) return false;
  ConnectionActive = true;
  try {
    KeepReply(ReadServer());
  } catch (const platform::tcp::TcpError& e) {
    ConnectionLost("ConnectToServer", e, tp);
  }
  return true;
}

void LinkClient::DisconnectServer(int tp) {
  ConnectToServer(1, tp);
  if (!ConnectionActive) return;
  try {
    TCPClientOvt.WriteLine(MakeLineHeader() + "02 ");
  } catch (const platform::tcp::TcpError& e) {
    ConnectionLost("DisconnectServer", e, tp);
    return;
  }
  // Nothing is read after the goodbye.
  TCPClientOvt.Close();
  ConnectionActive = false;
}

void LinkClient::SendStrToServer(const std::string& s) {
  ConnectToServer(1, kReportMessageBox);
  if (!ConnectionActive) return;
  try {
    TCPClientOvt.WriteLine(MakeLineHeader() + "03" + s);
    KeepReply(ReadServer());
  } catch (const platform::tcp::TcpError& e) {
    ConnectionLost("SendStrToServer", e, kReportMessageBox);
    return;
  }
  ui::Application::Instance().ProcessMessages();
}

void LinkClient::SendMqToServer(const std::string& s) {
  SendStrToServer("Mq" + s);
  if (ConnectionActive) {
    DisconnectServer(2);
  } else {
    ShowMessage("No answer from server", ui::MessageKind::Warning);
  }
}

bool LinkClient::TestTarget(int tp) {
  if (!ConnectToServer(4, tp)) {
    if (tp == kReportMessageBox) {
      ShowMessage(kUnableToConnect, ui::MessageKind::Error);
    } else if (tp == kReportLog) {
      SaveErr(kUnableToConnect);
    }
    return false;
  }
  // From here on the connection was made, and that is the result. A peer that drops it again
  // has had its loss reported once, in the mode, and nothing is left open.
  if (!ConnectionActive) return true;
  try {
    TCPClientOvt.WriteLine(MakeLineHeader() + "01");
    KeepReply(ReadServer());
  } catch (const platform::tcp::TcpError& e) {
    ConnectionLost("TestConn", e, tp);
    return true;
  }
  const std::string text = kConnectedPrefix + KeptReply();  // whatever the reply was
  if (tp == kReportMessageBox) {
    ShowMessage(text, ui::MessageKind::Information);
  } else if (tp == kReportLog) {
    SaveErr(text);
  }
  DisconnectServer(tp);
  return true;
}
