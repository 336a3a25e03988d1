#include "platform/sys/sys.h"

#include <arpa/inet.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::sys {

std::string HostName() {
  char name[HOST_NAME_MAX + 2] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::vector<std::string> ResolveIPv4(const std::string& host) {
  std::vector<std::string> out;
  if (host.empty()) return out;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return out;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) out.emplace_back(text);
  }
  ::freeaddrinfo(found);
  return out;
}

namespace {

// Whether a failed getnameinfo() lacked resources rather than found no name.
bool LackedResources(int result, int err) {
  if (result == EAI_AGAIN || result == EAI_MEMORY) return true;
  if (result != EAI_SYSTEM) return false;
  return err == EMFILE || err == ENFILE || err == ENOMEM || err == ENOBUFS || err == EAGAIN;
}

}  // namespace

std::string ReverseLookupIPv4(const std::string& dottedIp, bool* tryLater) {
  if (tryLater) *tryLater = false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (::inet_pton(AF_INET, dottedIp.c_str(), &addr.sin_addr) != 1) return {};
  char name[NI_MAXHOST] = {};
  errno = 0;
  const int result = ::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, name,
                                   sizeof name, nullptr, 0, NI_NAMEREQD);
  if (result != 0) {
    if (tryLater) *tryLater = LackedResources(result, errno);
    return {};
  }
  return name;
}

namespace {

std::string CanonicalName(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  std::string canonical;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) {
    if (found != nullptr && found->ai_canonname != nullptr) canonical = found->ai_canonname;
    ::freeaddrinfo(found);
  }
  return canonical;
}

std::string NisDomain() {
  char nis[HOST_NAME_MAX + 2] = {};
  if (::getdomainname(nis, sizeof nis - 1) != 0) return {};
  return nis;
}

}  // namespace

bool CurrentUserAndDomain(std::string& user, std::string& domain) {
  user.clear();
  domain.clear();
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
  passwd entry{};
  passwd* result = nullptr;
  int rc;
  while ((rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result)) ==
             ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (rc != 0 || result == nullptr || entry.pw_name == nullptr) return false;
  user = entry.pw_name;
  const std::string host = HostName();
  if (host.empty()) return false;
  domain = DomainOfHost(CanonicalName(host), NisDomain(), host);
  return true;
}

std::string ExecutablePath() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    const size_t length = static_cast<size_t>(n);
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

std::string SysErrorMessage(int err) {
  char buffer[256] = {};
  // The GNU strerror_r returns the text, which may or may not lie in `buffer`.
  std::string text = ::strerror_r(err, buffer, sizeof buffer);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

unsigned long NativeErrorCode(int err) {
  return static_cast<unsigned long>(err);
}

std::string NativeErrorMessage(int err) {
  return SysErrorMessage(err);
}

std::string NativeErrorText(int err) {
  return NativeErrorMessage(err) + " (" + std::to_string(err) + ")";
}

}  // namespace platform::sys
