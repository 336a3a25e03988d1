#include "platform/tcp/tcp_client.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys/sys.h"
#include "platform/tcp/line_framing.h"

namespace platform::tcp {
namespace {

constexpr size_t kReadChunk = 4096;

// Waits for a connect that a signal interrupted, then gives its outcome as an error number.
int FinishInterruptedConnect(int fd) {
  pollfd p{fd, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  int err = 0;
  socklen_t length = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) return errno;
  return err;
}

}  // namespace

struct TcpClient::Impl {
  int fd = -1;
  detail::LineAssembler in;

  void Close() {
    if (fd >= 0) {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
    fd = -1;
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
  impl_->Close();  // a new connect replaces the old connection
  if (host.empty()) throw TcpError("No host name or address to connect to");
  if (port == 0) throw TcpError("Port 0 is not a port to connect to");

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    throw TcpError(rc == EAI_SYSTEM ? sys::SysErrorMessage(errno) : ::gai_strerror(rc));
  }
  int err = EHOSTUNREACH;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    int result = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (result == EINTR) result = FinishInterruptedConnect(fd);
    if (result == 0) {
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      impl_->fd = fd;
      break;
    }
    err = result;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  if (impl_->fd < 0) throw TcpError(sys::SysErrorMessage(err));
}

bool TcpClient::Connected() const {
  return impl_->fd >= 0;
}

std::string TcpClient::ReadLine() {
  if (impl_->fd < 0) throw TcpError("Not connected");
  std::string line;
  for (;;) {
    switch (impl_->in.Next(line, kMaxLineLength)) {
      case detail::LineAssembler::Result::kLine:
        return line;
      case detail::LineAssembler::Result::kTooLong:
        impl_->Fail("Line longer than " + std::to_string(kMaxLineLength) + " characters");
      case detail::LineAssembler::Result::kNeedMore:
        break;
    }
    if (readTimeoutMs >= 0) {
      pollfd p{impl_->fd, POLLIN, 0};
      int ready = ::poll(&p, 1, readTimeoutMs);
      if (ready == 0) return std::string();  // time-out: what arrived stays for the next read
      if (ready < 0) {
        if (errno == EINTR) continue;
        impl_->Fail(sys::SysErrorMessage(errno));
      }
    }
    char* room = impl_->in.Reserve(kReadChunk);
    ssize_t n = ::recv(impl_->fd, room, kReadChunk, 0);
    if (n > 0) {
      impl_->in.Commit(static_cast<size_t>(n));
    } else if (n == 0) {
      impl_->Fail("Connection closed by the peer");
    } else if (errno != EINTR) {
      impl_->Fail(sys::SysErrorMessage(errno));
    }
  }
}

void TcpClient::WriteLine(std::string_view line) {
  if (impl_->fd < 0) throw TcpError("Not connected");
  const std::string wire = detail::WireLine(line);
  size_t sent = 0;
  while (sent < wire.size()) {
    ssize_t n = ::send(impl_->fd, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) impl_->Fail(sys::SysErrorMessage(n < 0 ? errno : EPIPE));
    sent += static_cast<size_t>(n);
  }
}

void TcpClient::Close() {
  impl_->Close();
}

}  // namespace platform::tcp
