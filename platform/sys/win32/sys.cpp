/*
 * Answers questions about the host, the user, the executable and error codes through Win32 and
 * Winsock calls. The lookups report failure as an empty string, an empty list or false, and those
 * that need Winsock start it themselves through EnsureWinsock. Error numbers take two routes:
 * SysErrorMessage words an errno value as Linux would, while the Native functions turn it back
 * into a Win32 code with Win32ErrorOfErrno and use the system's own text for that code.
 */
#include "platform/sys/sys.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, as Winsock 2 wants.
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/sys/win32/utf16.h"
#include "platform/sys/win32/win32_error.h"
#include "platform/sys/win32/winsock.h"

namespace platform::sys {

namespace {

constexpr size_t kMaxHostName = 256;

std::string DottedIPv4(const sockaddr* addr) {
  char text[INET_ADDRSTRLEN] = {};
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(addr);
  if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr) return {};
  return text;
}

// The TOKEN_USER of the thread's token (an impersonating thread's), else the process's.
std::unique_ptr<unsigned char[]> TokenUserInfo() {
  HANDLE token = nullptr;
  // A thread that impersonates nobody has no token of its own, so the first call fails and the
  // process token is used. TRUE makes the access check run as the process, not as the impersonated
  // user, who may lack the right to open the token.
  if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
      !::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
    return nullptr;
  // The call without a buffer is expected to fail; it only reports the size, which varies because
  // the SID is stored behind the TOKEN_USER in the same block.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<unsigned char[]> info;
  if (size > 0) {
    info = std::make_unique<unsigned char[]>(size);
    if (!::GetTokenInformation(token, TokenUser, info.get(), size, &size)) info.reset();
  }
  ::CloseHandle(token);
  return info;
}

// The errno texts of the C library on Linux, which Windows' C library does not have for the
// socket errors; the messages read the same on both systems.
const char* PosixText(int err) {
  switch (err) {
    case EADDRINUSE:
      return "Address already in use";
    case EADDRNOTAVAIL:
      return "Cannot assign requested address";
    case EAFNOSUPPORT:
      return "Address family not supported by protocol";
    case ECONNABORTED:
      return "Software caused connection abort";
    case ECONNREFUSED:
      return "Connection refused";
    case ECONNRESET:
      return "Connection reset by peer";
    case EHOSTUNREACH:
      return "No route to host";
    case ENETDOWN:
      return "Network is down";
    case ENETUNREACH:
      return "Network is unreachable";
    case ENOBUFS:
      return "No buffer space available";
    case ENOTCONN:
      return "Transport endpoint is not connected";
    case ENOTSOCK:
      return "Socket operation on non-socket";
    case ETIMEDOUT:
      return "Connection timed out";
    case EWOULDBLOCK:
      return "Resource temporarily unavailable";
    case EINPROGRESS:
      return "Operation now in progress";
    case EMFILE:
      return "Too many open files";
    case ENOENT:
      return "No such file or directory";
    case EACCES:
      return "Permission denied";
    case ENOSPC:
      return "No space left on device";
    case EINVAL:
      return "Invalid argument";
    // Null sends SysErrorMessage on to its other sources of text.
    default:
      return nullptr;
  }
}

}  // namespace

std::string HostName() {
  EnsureWinsock();
  char name[kMaxHostName + 2] = {};
  // The length given is 257 of the 258 bytes, so the last byte keeps its initial zero and the name
  // is terminated in any case.
  if (::gethostname(name, static_cast<int>(sizeof name - 1)) != 0) return {};
  return name;
}

std::vector<std::string> ResolveIPv4(const std::string& host) {
  std::vector<std::string> out;
  // Winsock's getaddrinfo takes an empty name for the local computer, so an empty host is answered
  // before the call.
  if (host.empty()) return out;
  EnsureWinsock();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return out;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    std::string text = DottedIPv4(a->ai_addr);
    if (!text.empty()) out.push_back(std::move(text));
  }
  ::freeaddrinfo(found);
  return out;
}

std::string ReverseLookupIPv4(const std::string& dottedIp, bool* tryLater) {
  // Cleared first, so that text that is no IPv4 address reads as a lasting failure.
  if (tryLater) *tryLater = false;
  EnsureWinsock();
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (::inet_pton(AF_INET, dottedIp.c_str(), &addr.sin_addr) != 1) return {};
  char name[NI_MAXHOST] = {};
  // NI_NAMEREQD makes an address without a name fail; otherwise its digits would come back as if
  // they were the name.
  const int result = ::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), sizeof addr, name,
                                   sizeof name, nullptr, 0, NI_NAMEREQD);
  if (result != 0) {
    // Only a temporary resolver failure or a shortage of memory or buffers is worth another
    // attempt; an address without a name is not.
    if (tryLater) *tryLater = result == EAI_AGAIN || result == EAI_MEMORY || result == WSAENOBUFS;
    return {};
  }
  return name;
}

bool CurrentUserAndDomain(std::string& user, std::string& domain) {
  user.clear();
  domain.clear();
  const std::unique_ptr<unsigned char[]> info = TokenUserInfo();
  if (!info) return false;
  // The SID pointer leads into the block that info owns, so info has to live until the lookup is
  // done.
  PSID sid = reinterpret_cast<TOKEN_USER*>(info.get())->User.Sid;
  wchar_t name[256] = {}, dom[256] = {};
  DWORD nameLength = 256, domLength = 256;
  SID_NAME_USE use{};
  if (!::LookupAccountSidW(nullptr, sid, name, &nameLength, dom, &domLength, &use)) return false;
  user = Utf8(name);
  domain = Utf8(dom);
  return !user.empty() && !domain.empty();
}

std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // A result equal to the buffer's size means the path was cut off, so the buffer doubles (260,
    // 520, 1040, ...) until the result is smaller.
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return Utf8(std::wstring_view(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string SysErrorMessage(int err) {
  std::string text;
  // The fixed texts come first, then the system's text for codes from WSABASEERR (10000) up, which
  // ErrnoOfWinsockError passes through when it has no errno for them, and strerror for the rest.
  if (const char* posix = PosixText(err)) {
    text = posix;
  } else if (err >= WSABASEERR) {
    wchar_t* buffer = nullptr;
    // The system allocates the text and stores its address in buffer, hence the cast and the
    // LocalFree. No arguments are passed, so inserts such as %1 must be left alone.
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(err), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n > 0) text = Utf8(std::wstring_view(buffer, n));
    if (buffer) ::LocalFree(buffer);
    if (text.empty()) text = "Error " + std::to_string(err);
  } else {
    text = std::strerror(err);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

unsigned long NativeErrorCode(int err) {
  return Win32ErrorOfErrno(err);
}

std::string NativeErrorMessage(int err) {
  const unsigned long code = NativeErrorCode(err);
  std::string text;
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n > 0) text = Utf8(std::wstring_view(buffer, n));
  if (buffer) ::LocalFree(buffer);
  // System messages end in a full stop and a line break; without them NativeErrorText can append
  // the code on the same line.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "Error " + std::to_string(code) : text;
}

std::string NativeErrorText(int err) {
  // For EACCES with no kept code this gives "Access is denied (5)" on an English system.
  return NativeErrorMessage(err) + " (" + std::to_string(NativeErrorCode(err)) + ")";
}

}  // namespace platform::sys
