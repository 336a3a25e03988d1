#pragma once
// Host, user and process facts the server shows or needs.
#include <string>
#include <vector>

namespace platform::sys {

// The local host name (at most 256 characters); empty on failure.
std::string HostName();
// The IPv4 addresses that the host name resolves to, in the resolver's order, dotted.
// Empty when the lookup fails or gives none.
std::vector<std::string> ResolveIPv4(const std::string& host);
// Reverse lookup of a dotted IPv4 address; empty when the resolver gives no name. When it gave
// none for want of resources (memory, descriptors, a resolver that asks to try again) rather
// than because the address has no name, `*tryLater` (when given) is set true, else false.
std::string ReverseLookupIPv4(const std::string& dottedIp, bool* tryLater = nullptr);
// The effective user's account name and "domain" (the host's DNS domain when it has one,
// else the host name). False when either cannot be found.
bool CurrentUserAndDomain(std::string& user, std::string& domain);
// The "domain" shown for a host: what follows the first dot of its canonical DNS name, else
// the NIS domain when one is set (not "(none)"), else the host name itself.
std::string DomainOfHost(const std::string& canonicalName, const std::string& nisDomain,
                         const std::string& hostName);
// Full path of the running executable (from /proc/self/exe).
std::string ExecutablePath();
// The C library's message text for an errno value (strerror; on Windows the same texts as on
// Linux for the socket errors), without trailing blanks, line breaks and full stops. For the
// socket layer's messages, which read the same on both systems.
std::string SysErrorMessage(int err);

// For the errors of file calls, which the operator is shown in the system's own words: the
// system's own number for an errno value that a file call of this layer reported: the value
// itself on Linux; on Windows the Win32 error code that the failing call left on this thread
// (ERROR_ACCESS_DENIED, 5, for EACCES), or the usual Win32 code of that meaning when the value
// did not come from the thread's last failed call.
unsigned long NativeErrorCode(int err);
// The system's message text for such an error, without trailing blanks, line breaks and full
// stops: strerror's on Linux, FormatMessageW's for NativeErrorCode on Windows.
std::string NativeErrorMessage(int err);
// Its text and number, as the operator is shown them: "Permission denied (13)" on Linux,
// "Access is denied (5)" on Windows.
std::string NativeErrorText(int err);

}  // namespace platform::sys
