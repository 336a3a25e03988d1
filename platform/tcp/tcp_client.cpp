/*
 * Client side of the line protocol over one blocking socket. Connect opens the socket, both read
 * calls share one loop that alternates between taking a line from the buffer and receiving more
 * bytes, and WriteLine sends until the whole line is out. A failed read or write goes through
 * Impl::Fail, which closes before it throws, so later reads and writes report "Not connected"
 * until Connect is called again.
 */
#include "platform/tcp/tcp_client.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/sys/sys.h"
#include "platform/tcp/line_framing.h"
#include "platform/tcp/socket_io.h"

namespace platform::tcp {
namespace {

constexpr size_t kReadChunk = 4096;

// What is left of the time to `deadline`, rounded up so that a wait does not end early; 0 once
// it has passed.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
  // A negative result would make the read loop skip its Poll and block; the upper bound keeps a
  // deadline more than about 24 days away from overflowing int.
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, std::numeric_limits<int>::max()));
}

}  // namespace

struct TcpClient::Impl {
  io::Socket fd = io::kNoSocket;
  detail::LineAssembler in;

  void Close() {
    if (fd != io::kNoSocket) {
      io::Shutdown(fd);
      io::Close(fd);
    }
    fd = io::kNoSocket;
    in = detail::LineAssembler();
  }

  [[noreturn]] void Fail(const std::string& message) {
    Close();
    throw TcpError(message);
  }
};

TcpClient::TcpClient() : impl_(std::make_unique<Impl>()) {}

TcpClient::~TcpClient() {
  impl_->Close();
}

void TcpClient::Connect() {
  // Runs before the checks, so a refused host or port also leaves the client disconnected.
  impl_->Close();  // a new connect replaces the old connection
  if (host.empty()) throw TcpError("No host name or address to connect to");
  if (port == 0) throw TcpError("Port 0 is not a port to connect to");

  std::string error;
  impl_->fd = io::Connect(host, port, ipv6Too, connectTimeoutMs, error);
  if (impl_->fd == io::kNoSocket) throw TcpError(error);
  io::SetNoDelay(impl_->fd);
}

bool TcpClient::Connected() const {
  return impl_->fd != io::kNoSocket;
}

std::string TcpClient::ReadLine() {
  return ReadLineUntil(std::nullopt);
}

std::string TcpClient::ReadLineBy(std::chrono::steady_clock::time_point deadline) {
  return ReadLineUntil(deadline);
}

std::string TcpClient::ReadLineUntil(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (impl_->fd == io::kNoSocket) throw TcpError("Not connected");
  std::string line;
  for (;;) {
    // The buffer comes first: one receive may bring several lines, and waiting on the socket could
    // then stall with a line at hand.
    switch (impl_->in.Next(line, kMaxLineLength)) {
      case detail::LineAssembler::Result::kLine:
        return line;
      case detail::LineAssembler::Result::kTooLong:
        impl_->Fail("Line longer than " + std::to_string(kMaxLineLength) + " characters");
      case detail::LineAssembler::Result::kNeedMore:
        break;
    }
    int err = 0;
    const int waitMs = deadline ? MillisecondsUntil(*deadline) : readTimeoutMs;
    // Without a limit the blocking Receive below does the waiting.
    if (waitMs >= 0) {
      io::PollItem item{impl_->fd};
      const int ready = io::Poll(&item, 1, waitMs, err);
      if (ready == 0) return std::string();  // time-out: what arrived stays for the next read
      if (ready < 0) {
        // Waits again: a deadline leaves only its remaining time, while readTimeoutMs starts
        // afresh.
        if (err == EINTR) continue;
        impl_->Fail(sys::SysErrorMessage(err));
      }
    }
    char* room = impl_->in.Reserve(kReadChunk);
    const long n = io::Receive(impl_->fd, room, kReadChunk, err);
    if (n > 0) {
      impl_->in.Commit(static_cast<size_t>(n));
    } else if (n == 0) {
      impl_->Fail("Connection closed by the peer");
    } else if (err != EINTR) {
      impl_->Fail(sys::SysErrorMessage(err));
    }
  }
}

void TcpClient::WriteLine(std::string_view line) {
  if (impl_->fd == io::kNoSocket) throw TcpError("Not connected");
  const std::string wire = detail::WireLine(line);
  size_t sent = 0;
  while (sent < wire.size()) {
    int err = 0;
    const long n = io::Send(impl_->fd, wire.data() + sent, wire.size() - sent, err);
    if (n < 0 && err == EINTR) continue;
    // A Send that returns 0 sets no error to report, so EPIPE stands in.
    if (n <= 0) impl_->Fail(sys::SysErrorMessage(n < 0 ? err : EPIPE));
    // Send may take only part: if 6 of 10 bytes go out, the next pass sends 4 from offset 6.
    sent += static_cast<size_t>(n);
  }
}

void TcpClient::Close() {
  impl_->Close();
}

}  // namespace platform::tcp
