#include "platform/sys/sys.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/sys/instance_files.h"
#include "platform/sys/interfaces.h"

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

TEST(SysErrorMessage, SystemTextWithoutTrailingStopsOrBlanks) {
  EXPECT_EQ(SysErrorMessage(ECONNREFUSED), "Connection refused");
  EXPECT_EQ(SysErrorMessage(EADDRINUSE), "Address already in use");
  for (int err = 1; err < 140; ++err) {
    const std::string text = SysErrorMessage(err);
    ASSERT_FALSE(text.empty()) << err;
    const char last = text.back();
    EXPECT_TRUE(last != '.' && last != ' ' && last != '\n' && last != '\r') << err << ": " << text;
  }
  EXPECT_FALSE(SysErrorMessage(987654).empty());
}

TEST(SysNames, HostNameAndItsAddresses) {
  const std::string host = HostName();
  ASSERT_FALSE(host.empty());
  EXPECT_LE(host.size(), 256u);
  EXPECT_EQ(host.find('\0'), std::string::npos);

  const auto local = ResolveIPv4("localhost");
  EXPECT_NE(std::find(local.begin(), local.end(), "127.0.0.1"), local.end());
  EXPECT_EQ(ResolveIPv4("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_TRUE(ResolveIPv4("").empty());
}

TEST(SysNames, ReverseLookup) {
  // The loopback address has a name in every usual hosts file.
  EXPECT_FALSE(ReverseLookupIPv4("127.0.0.1").empty());
  for (const char* bad : {"", "not an address", "300.1.1.1", "::1"}) {
    EXPECT_EQ(ReverseLookupIPv4(bad), "") << bad;
  }
}

TEST(SysProcess, CurrentUserAndDomain) {
  if (!InHostsFile(HostName())) GTEST_SKIP() << "the host name would be asked of a DNS server";
  std::string user = "stale";
  std::string domain = "stale";
  ASSERT_TRUE(CurrentUserAndDomain(user, domain));
  const passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(user, pw->pw_name);
  EXPECT_FALSE(domain.empty());
  EXPECT_NE(domain, "(none)");
}

TEST(SysProcess, DomainOfHost) {
  struct Case {
    const char* canonical;
    const char* nis;
    const char* want;
  };
  for (const Case& c :
       {Case{"pc7.corp.example.net", "", "corp.example.net"}, Case{"pc7.corp", "nisdomain", "corp"},
        Case{"pc7", "nisdomain", "nisdomain"}, Case{"pc7", "(none)", "pc7"}, Case{"pc7", "", "pc7"},
        Case{"pc7.", "(none)", "pc7"}, Case{"", "", "pc7"}}) {
    EXPECT_EQ(DomainOfHost(c.canonical, c.nis, "pc7"), c.want) << c.canonical << " / " << c.nis;
  }
}

TEST(SysProcess, ExecutablePathIsThisTestProgram) {
  const std::string path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(std::filesystem::path(path).is_absolute());
  EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
}

// The window and the application name an instance's files with this one rule; the cases are
// the ones where a hand-written copy of it went wrong: a dot in the folder, a leading dot, a
// path without a folder, a title longer than the tray keeps.
TEST(SysInstanceFiles, NamedAfterTheExecutablesFileName) {
  struct Case {
    std::string exe, section, dir, tip;
  };
  const std::string longName = "K" + std::string(200, 'O') + ".bin";
  for (const Case& c : {Case{"/opt/Korvath", "Korvath", "/opt/", "Korvath"},
                        Case{"/opt/v1.2/KORVATH.BIN", "KORVATH", "/opt/v1.2/", "Korvath"},
                        Case{"/opt/korvath.v1.x", "korvath.v1", "/opt/", "korvath"},
                        Case{"/opt/.Korvath", ".Korvath", "/opt/", ".korvath"},
                        Case{"/opt/.Korvath.x", ".Korvath", "/opt/", ".korvath"},
                        Case{"Korvath.exe", "Korvath", "", "Korvath"},
                        Case{"/" + longName, longName.substr(0, 201), "/",
                             "K" + std::string(kTrayTipLength - 1, 'o')}}) {
    SCOPED_TRACE(c.exe);
    const InstanceFiles f = InstanceFilesOf(c.exe);
    EXPECT_EQ(f.section, c.section);
    EXPECT_EQ(f.iniPath, c.dir + c.section + ".ini");
    EXPECT_EQ(f.logPath, c.dir + c.section + ".TXT");
    EXPECT_EQ(f.tip, c.tip);
    EXPECT_EQ(ApplicationTitle(c.exe).substr(0, kTrayTipLength), c.tip);
  }
  EXPECT_EQ(ApplicationTitle("/opt/" + longName).size(), 201u);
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
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) listed.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no network namespace of our own here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(listed, "lo 127.0.0.1 loopback\nkvt0 10.9.8.7\nkvt0 10.9.8.9\n");
}

}  // namespace
