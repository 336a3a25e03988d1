#include "platform/tcp/server_connection.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/sys/sys.h"

namespace platform::tcp::detail {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReadChunk = 4096;

std::string Seconds(std::chrono::milliseconds d) {
  const auto ms = d.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

bool WouldBlock(int err) {
  return err == EAGAIN || err == EWOULDBLOCK;
}

// Waits until `s` can be read (or written) or `deadline` has passed (never, when it is empty);
// a shut-down socket counts as ready. False on time-out.
bool WaitReady(io::Socket s, bool write, const std::optional<Clock::time_point>& deadline,
               const std::atomic<bool>& closed) {
  const int slice = io::ShutdownCheckMs();
  for (;;) {
    if (closed.load()) return true;
    int timeout = -1;
    if (deadline) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return false;
      timeout = static_cast<int>(std::min<int64_t>(left, INT32_MAX));
    }
    if (slice >= 0 && (timeout < 0 || timeout > slice)) timeout = slice;
    io::PollItem item{s, write};
    int err = 0;
    const int r = io::Poll(&item, 1, timeout, err);
    if (r > 0 || (r < 0 && err != EINTR)) return true;  // a failure shows in the next call
    if (r == 0 && deadline && Clock::now() >= *deadline) return false;
  }
}

}  // namespace

ServerConnection::ServerConnection(io::Socket socket, std::string peer, ConnectionContext context)
    : socket_(socket), peer_(std::move(peer)), context_(std::move(context)) {}

ServerConnection::~ServerConnection() {
  io::Close(socket_);
}

bool ServerConnection::ReadLine(std::string& line) {
  line.clear();
  for (;;) {
    if (closed_.load()) return false;
    switch (in_.Next(line, kMaxLineLength)) {
      case LineAssembler::Result::kLine:
        lineBegan_.reset();
        return true;
      case LineAssembler::Result::kTooLong:
        line.clear();
        Close();
        return false;
      case LineAssembler::Result::kNeedMore:
        break;
    }
    switch (ReceiveMore()) {
      case Arrival::kContinue:
        break;
      case Arrival::kTimedOut:
        TimedOut(context_.stats->lineTimeouts,
                 "the line from " + peer_ + " did not end within " + Seconds(context_.lineTimeout));
        return false;
      case Arrival::kEnded:
        // The peer closed (an unfinished last line is dropped), a read failed, or Close() shut
        // the socket down under us.
        line.clear();
        Close();
        return false;
    }
  }
}

std::optional<Clock::time_point> ServerConnection::LineDeadline() {
  // Bytes of a line are waiting: the line began with the receive that brought them. Between
  // lines the wait has no end.
  if (in_.Pending() > 0 && !lineBegan_) lineBegan_ = lastReceive_;
  if (!lineBegan_ || context_.lineTimeout.count() <= 0) return std::nullopt;
  return *lineBegan_ + context_.lineTimeout;
}

ServerConnection::Arrival ServerConnection::ReceiveMore() {
  const std::optional<Clock::time_point> deadline = LineDeadline();
  // Between lines one blocking receive does, as a Close ends it: no poll before each request.
  // Not before the connection's first bytes, so that one which never sends has no buffer.
  const bool blocking = !deadline && io::AcceptedSocketsBlock() && in_.HasBuffer();
  if (!blocking && !WaitReady(socket_, false, deadline, closed_)) return Arrival::kTimedOut;
  char* room = in_.Reserve(kReadChunk);
  int err = 0;
  const long n = blocking ? io::Receive(socket_, room, kReadChunk, err)
                          : io::ReceiveNow(socket_, room, kReadChunk, err);
  if (n > 0) {
    lastReceive_ = Clock::now();
    in_.Commit(static_cast<size_t>(n));
    return Arrival::kContinue;
  }
  return n < 0 && (err == EINTR || WouldBlock(err)) ? Arrival::kContinue : Arrival::kEnded;
}

bool ServerConnection::WriteLine(std::string_view line) {
  if (closed_.load()) return false;
  const std::string wire = WireLine(line);
  std::optional<Clock::time_point> deadline;
  if (context_.writeTimeout.count() > 0) deadline = Clock::now() + context_.writeTimeout;
  size_t sent = 0;
  while (sent < wire.size()) {
    int err = 0;
    const long n = io::SendNow(socket_, wire.data() + sent, wire.size() - sent, err);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && err == EINTR) {
      continue;
    } else if (n < 0 && WouldBlock(err)) {
      // The peer reads nothing: its window and our buffer are full.
      if (WaitReady(socket_, true, deadline, closed_)) continue;
      TimedOut(
          context_.stats->writeTimeouts,
          "a reply to " + peer_ + " could not be written within " + Seconds(context_.writeTimeout));
      return false;
    } else {
      Close();
      return false;
    }
  }
  return true;
}

void ServerConnection::TimedOut(std::atomic<uint64_t>& counter, const std::string& what) {
  counter.fetch_add(1, std::memory_order_relaxed);
  Close();
  context_.log("TcpServer: " + what + "; connection closed");
}

void ServerConnection::Close() {
  if (!closed_.exchange(true)) io::Shutdown(socket_);
}

bool ServerConnection::Connected() const {
  return !closed_.load();
}

std::string ServerConnection::PeerIP() const {
  return peer_;
}

}  // namespace platform::tcp::detail
