// The Linux calls behind platform/sys: the effective user's passwd entry, /proc/self/exe, the
// interfaces of a network namespace of the test's own.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sys/interfaces.h"
#include "platform/sys/sys.h"
#include "tests/support/missing.h"

namespace {

using namespace platform::sys;

// True when /etc/hosts names `host`, so that looking it up stays on this machine.
bool InHostsFile(const std::string& host) {
  std::ifstream hosts("/etc/hosts");
  std::string line;
  while (std::getline(hosts, line)) {
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string field;
    fields >> field;  // the address
    while (fields >> field) {
      if (field == host) return true;
    }
  }
  return false;
}

TEST(SysProcess, CurrentUserAndDomain) {
  if (!InHostsFile(HostName())) GTEST_SKIP() << "the host name would be asked of a DNS server";
  std::string user = "stale";
  std::string domain = "stale";
  ASSERT_TRUE(CurrentUserAndDomain(user, domain));
  const passwd* pw = getpwuid(geteuid());  // NOLINT(concurrency-mt-unsafe): one thread
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(user, pw->pw_name);
  EXPECT_FALSE(domain.empty());
  EXPECT_NE(domain, "(none)");
}

TEST(SysProcess, ExecutablePathIsThisTestProgram) {
  const std::string path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(std::filesystem::path(path).is_absolute());
  EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
}

// In a network namespace of the test's own: lo up, one end of a veth pair up with two
// addresses, the other end down with one. Only the interfaces that are up are listed, in the
// system's order, loopback marked.
TEST(SysInterfaces, ListsTheAddressesOfTheInterfacesThatAreUp) {
  constexpr int kNoNamespace = 77;
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    const char* setup =
        "{ ip link set lo up && ip link add kvt0 type veth peer name kvt1 &&"
        "  ip addr add 10.9.8.7/24 dev kvt0 && ip addr add 10.9.8.9/24 dev kvt0 &&"
        "  ip addr add 10.7.7.7/24 dev kvt1 && ip link set kvt0 up; } >/dev/null 2>&1";
    if (::unshare(CLONE_NEWNET) != 0 || std::system(setup) != 0) ::_exit(kNoNamespace);
    std::string listed;
    for (const InterfaceAddress& a : UpInterfaceIPv4()) {
      listed += a.interfaceName + " " + a.address + (a.loopback ? " loopback" : "") + "\n";
    }
    const ssize_t n = ::write(pipeFds[1], listed.data(), listed.size());
    ::_exit(n == static_cast<ssize_t>(listed.size()) ? 0 : 1);
  }
  ::close(pipeFds[1]);
  std::string listed;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    listed.append(buffer, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespace)
    KORVATH_SKIP_MISSING("a network namespace of our own (root)");
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(listed, "lo 127.0.0.1 loopback\nkvt0 10.9.8.7\nkvt0 10.9.8.9\n");
}

}  // namespace
