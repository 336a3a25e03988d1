#include "link/link_server.h"

#include <string>

#include "platform/tcp/tcp_server.h"
#include "util/line_header.h"
#include "util/log.h"
#include "util/notify.h"
#include "util/numbers.h"
#include "util/status_number.h"

namespace {

using platform::tcp::Connection;

// Every line the server writes is a fresh header followed by the reply text.
void Reply(Connection& c, const std::string& text) {
  if (!c.WriteLine(MakeLineHeader() + text)) c.Close();
}

}  // namespace

LinkServer::LinkServer() {
  platform::tcp::ServerHandlers h;
  h.onConnect = [](Connection& c) { TCPServerOvtConnect(c); };
  h.onExecute = [](Connection& c) { TCPServerOvtExecute(c); };
  // No handler is attached to the end of a connection.
  h.log = [](const std::string& line) { SaveErr(line); };
  tcp_ = std::make_unique<platform::tcp::TcpServer>(std::move(h));
}

LinkServer::~LinkServer() {
  Stop();
}

void LinkServer::Start(uint16_t port) {
  tcp_->Start(port);
}
void LinkServer::Stop() {
  tcp_->Stop();
}
bool LinkServer::Active() const {
  return tcp_->Active();
}
uint16_t LinkServer::Port() const {
  return tcp_->Port();
}
size_t LinkServer::ConnectionCount() const {
  return tcp_->ConnectionCount();
}
void LinkServer::SetLimits(const platform::tcp::TcpServerLimits& limits) {
  tcp_->SetLimits(limits);
}
const platform::tcp::TcpServerStats& LinkServer::Stats() const {
  return tcp_->Stats();
}

void LinkServer::TCPServerOvtConnect(Connection& c) {
  Reply(c, "0");
}

void LinkServer::TCPServerOvtExecute(Connection& c) {
  std::string line;
  if (!c.ReadLine(line)) {
    // Peer gone, read failed or line over the limit: the connection ends, nothing is logged.
    c.Close();
    return;
  }
  // The check's result belongs to this one line; a line of twelve or more characters loses its
  // header whether it matched or not.
  const bool headerOk = CheckLineHeader(line);
  if (!headerOk || line.size() < 2) {
    Reply(c, "WC");
    return;
  }
  const int32_t number = LenientInt32(std::string_view(line).substr(0, 2));
  const std::string_view arg = std::string_view(line).substr(2);

  switch (number) {
    case 1:
      Reply(c, "Ovt server ready");
      return;
    case 2:
      c.Close();
      return;
    case 3:
      Reply(c, "ok");
      NotifyMainWindow(0, 82);
      return;
    case 8:
      c.Close();
      SaveErr("Disconnect");
      return;
    case 9: {
      uint32_t value = 0;
      if (!arg.empty()) {
        const std::optional<uint32_t> parsed = StrictInt32(arg);
        if (!parsed) {
          // Not an integer: no reply, the number keeps its value, the connection ends.
          c.Close();
          return;
        }
        value = *parsed;
      }
      StatusNumber.store(value);
      // Another connection may change the number in between; the reply shows it as it stands.
      Reply(c, std::to_string(StatusNumber.load()));
      return;
    }
    case 10:
      Reply(c, std::to_string(StatusNumber.load()));
      return;
    default:
      // 00, 04 to 07 and everything below 0 or above 10.
      Reply(c, "?");
      return;
  }
}
