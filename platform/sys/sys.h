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
// The system's message text for an error number (strerror), without trailing blanks,
// line breaks and full stops.
std::string SysErrorMessage(int err);

}  // namespace platform::sys
