// The SMB enumeration against real Samba servers: two servers of a workgroup of their own in
// network namespaces that this test makes (tests/netenum/smb_netns.sh), the client side (the
// probe) in a third one; for the walk on the main window's worker two more, one silent and one
// slow and lossy (nftables, vde_switch and wirefilter). Nothing leaves those namespaces. Needs
// root, Samba and iproute2 (and for the faulty hosts those three tools); skipped with a message
// otherwise.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/missing.h"

using namespace std::chrono;
using testing::ElementsAreArray;
using testing::StartsWith;

namespace {

// The longest the UI thread may go without running its loop while a walk waits on the network.
constexpr long kUiStallGoalMs = 100;

struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output (and error)
  int in = -1;   // its standard input
};

Child Spawn(const std::vector<std::string>& argv) {
  int outPipe[2], inPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return {};
  if (::pipe2(inPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return {};
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    ::dup2(outPipe[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(outPipe[1]);
  ::close(inPipe[0]);
  return {pid, outPipe[0], inPipe[1]};
}

// Reads what the child writes until it ends or `limit` passes; a child still running then is
// ended (it is ours). Returns its exit status, -1 when it had to be ended.
int Finish(Child& c, milliseconds limit, std::string& out) {
  if (c.in >= 0) ::close(c.in);
  c.in = -1;
  auto deadline = steady_clock::now() + limit;
  bool open = true;
  while (open && steady_clock::now() < deadline) {
    pollfd p{c.out, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(c.out, buf, sizeof buf);
    if (n <= 0)
      open = false;
    else
      out.append(buf, static_cast<size_t>(n));
  }
  ::close(c.out);
  c.out = -1;
  int status = 0;
  if (open) {
    ::kill(c.pid, SIGKILL);
    ::waitpid(c.pid, &status, 0);
    c.pid = -1;
    return -1;
  }
  // The output ended: the child exits now (or has).
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(c.pid, &status, WNOHANG) == c.pid) {
      c.pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
  ::kill(c.pid, SIGKILL);
  ::waitpid(c.pid, &status, 0);
  c.pid = -1;
  return -1;
}

int RunCommand(const std::vector<std::string>& argv, milliseconds limit, std::string& out) {
  Child c = Spawn(argv);
  if (c.pid < 0) return -1;
  return Finish(c, limit, out);
}

std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  }
  return out;
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

bool Executable(const char* path) {
  return ::access(path, X_OK) == 0;
}

class SmbNetwork : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) KORVATH_SKIP_MISSING("root, to make network namespaces");
    for (const char* tool : {"/usr/sbin/smbd", "/usr/sbin/nmbd"}) {
      if (!Executable(tool)) KORVATH_SKIP_MISSING("Samba (" << tool << ")");
    }
    if (!Executable("/usr/sbin/ip") && !Executable("/sbin/ip") && !Executable("/bin/ip")) {
      KORVATH_SKIP_MISSING("iproute2 (ip)");
    }
    for (const char* tool : {"/usr/sbin/nft", "/usr/bin/vde_switch", "/usr/bin/wirefilter"}) {
      if (faulty_ && !Executable(tool)) KORVATH_SKIP_MISSING(tool);
    }
    tag_ = "kvne" + std::to_string(::getpid());
    char tmpl[] = "/tmp/netenum-smb-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) GTEST_FAIL() << "mkdtemp failed";
    dir_ = tmpl;
    std::string out;
    std::vector<std::string> up = {"bash", NETENUM_NETNS_SCRIPT, "up", tag_, dir_};
    if (faulty_) up.push_back("faulty");
    int rc = RunCommand(up, seconds(60), out);
    up_ = true;
    ASSERT_EQ(rc, 0) << out;
  }

  void TearDown() override {
    if (server_.pid > 0) {
      std::string out;
      Finish(server_, seconds(10), out);
    }
    if (up_) {
      std::string out;
      EXPECT_EQ(RunCommand({"bash", NETENUM_NETNS_SCRIPT, "down", tag_, dir_}, seconds(60), out), 0)
          << out;
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // Runs the probe in the client namespace.
  std::string Probe(std::vector<std::string> args, milliseconds limit = seconds(60)) {
    std::vector<std::string> argv = {"ip", "netns", "exec", tag_ + "c", NETENUM_SMB_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    int rc = RunCommand(argv, limit, out);
    EXPECT_EQ(rc, 0) << out;
    return out;
  }

  // The browse service lists the workgroup after its election and the servers some time
  // later: polls, up to two minutes, until the servers PC1 to PC`count` and their shares are
  // listed. The servers, in the order the workgroup lists them.
  std::vector<std::string> WaitForTheBrowseList(int count = 2) {
    std::vector<std::string> wanted = {"2 2 KVGROUP"};
    for (int i = 1; i <= count; ++i) {
      const std::string n = std::to_string(i);
      wanted.push_back("3 2 \\\\PC" + n);
      wanted.push_back("4 1 \\\\PC" + n + "\\pub" + n);
    }
    std::vector<std::string> entries;
    auto deadline = steady_clock::now() + seconds(120);
    for (;;) {
      entries = Lines(Probe({"list"}), "ENTRY ");
      bool all = std::all_of(wanted.begin(), wanted.end(),
                             [&](const std::string& w) { return Contains(entries, w); });
      if (all || steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(seconds(3));
    }
    EXPECT_THAT(entries, testing::IsSupersetOf(wanted));
    if (entries.empty()) return {};
    EXPECT_EQ(entries.front(), "1 2 SMB Network");
    EXPECT_TRUE(Contains(entries, "4 1 \\\\PC1\\IPC$"));
    // Every share is connectable, never a container.
    for (const auto& e : entries) {
      if (e.find("\\pub") != std::string::npos || e.find("IPC$") != std::string::npos) {
        EXPECT_THAT(e, StartsWith("4 1 "));
      }
    }
    std::vector<std::string> servers;
    for (const auto& e : entries) {
      if (e.rfind("3 2 ", 0) == 0) servers.push_back(e.substr(4));
    }
    return servers;
  }

  // An error of the layer, within the library's time-outs, never a crash or a hang; a real
  // server opens the same way.
  void ContainersThatAreNotThereFail() {
    for (const char* kind : {"workgroup", "server"}) {
      std::string out = Probe({"open", kind, "NOSUCH"});
      EXPECT_THAT(Lines(out, "FAILED "), testing::SizeIs(1)) << kind << ": " << out;
      std::vector<std::string> ms = Lines(out, "MS ");
      ASSERT_EQ(ms.size(), 1u) << out;
      EXPECT_LT(std::stol(ms[0]), 30000) << kind;
      std::cout << "opening the " << kind << " NOSUCH failed after " << ms[0] << " ms\n";
    }
    EXPECT_THAT(Lines(Probe({"open", "server", "PC1"}), "OPENED "), ElementsAreArray({"2"}));
  }

  void ShowNetLogsAndBuildsTheTree(const std::vector<std::string>& servers) {
    std::string logDir = dir_ + "/shownet";
    std::filesystem::create_directories(logDir);
    std::string out = Probe({"shownet", logDir});
    std::vector<std::string> expectedLog = {"[1] SMB Network (11)", "[2] KVGROUP (7)"};
    for (const auto& s : servers) expectedLog.push_back("[3] " + s + " (5)");
    std::vector<std::string> log = Lines(out, "LOG ");
    ASSERT_EQ(log.size(), expectedLog.size() + 2 + 1 + servers.size()) << out;
    EXPECT_THAT(std::vector<std::string>(log.begin(), log.begin() + 4),
                ElementsAreArray(expectedLog));
    EXPECT_THAT(log[4], StartsWith("esecuzione di GetNetwork: "));
    EXPECT_THAT(log[5], StartsWith("esecuzione di FullExpand: "));
    std::vector<std::string> nodeTexts = {"KVGROUP"};
    nodeTexts.insert(nodeTexts.end(), servers.begin(), servers.end());
    EXPECT_THAT(std::vector<std::string>(log.begin() + 6, log.end()), ElementsAreArray(nodeTexts));
    std::vector<std::string> tree = {"0 1 KVGROUP"};
    for (const auto& s : servers) tree.push_back("1 0 " + s);
    EXPECT_THAT(Lines(out, "NODE "), ElementsAreArray(tree));
  }

  // PC1 refuses the link port, PC2 accepts; the walk ends at PC2.
  void AutoSearchEndsAtTheLinkServer(const std::vector<std::string>& servers) {
    std::string logDir = dir_ + "/search";
    std::filesystem::create_directories(logDir);
    std::string out = Probe({"search", "2203", logDir});
    std::vector<std::string> expected = {"[2] KVGROUP (7)"};
    for (const auto& s : servers) {
      expected.push_back("[3] " + s + " (5)");
      if (s == "\\\\PC2") break;
      expected.push_back("Unable to connect to server!");
    }
    expected.push_back("Successful connection to server! -> Ovt server ready");
    EXPECT_THAT(Lines(out, "LOG "), ElementsAreArray(expected)) << out;
    EXPECT_THAT(Lines(out, "HOST "), ElementsAreArray({"PC2"}));
  }

  // PC2's link goes down; the browse list still names it. The walk waits for the library's
  // time-outs on PC2 alone and ends.
  void ShowNetEndsWithAServerUnreachable() {
    std::string out;
    ASSERT_EQ(RunCommand({"ip", "-n", tag_ + "b", "link", "set", "p2", "down"}, seconds(10), out),
              0)
        << out;
    std::string logDir = dir_ + "/unreachable";
    std::filesystem::create_directories(logDir);
    auto start = steady_clock::now();
    out = Probe({"shownet", logDir});
    auto took = duration_cast<milliseconds>(steady_clock::now() - start);
    std::cout << "Show Net with PC2 unreachable took " << took.count() << " ms\n";
    EXPECT_LT(took, seconds(45));
    std::vector<std::string> log = Lines(out, "LOG ");
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) {
                              return l.rfind("esecuzione di GetNetwork: ", 0) == 0;
                            }),
              1)
        << out;
  }

  std::string tag_;
  std::string dir_;
  bool faulty_ = false;  // PC3 and PC4 besides, for `faults`
  bool up_ = false;
  Child server_;
};

TEST_F(SmbNetwork, WorkgroupServersAndSharesShowNetAndSearch) {
  // A link server of our own on PC2, inside its namespace.
  server_ = Spawn({"ip", "netns", "exec", tag_ + "s2", NETENUM_SMB_PROBE, "serve", "2203"});
  ASSERT_GT(server_.pid, 0);
  const std::vector<std::string> servers = WaitForTheBrowseList();
  ASSERT_THAT(servers, testing::UnorderedElementsAre("\\\\PC1", "\\\\PC2"));
  {
    SCOPED_TRACE("containers that are not there");
    ContainersThatAreNotThereFail();
  }
  {
    SCOPED_TRACE("Show Net");
    ShowNetLogsAndBuildsTheTree(servers);
  }
  {
    SCOPED_TRACE("Auto search");
    AutoSearchEndsAtTheLinkServer(servers);
  }
  {
    SCOPED_TRACE("a listed server that cannot be reached");
    ShowNetEndsWithAServerUnreachable();
  }
}

// PC3 goes silent after it was listed, PC4 sits behind a slow link that loses packets. "Show
// Net" of the main window and "Auto" of the link channel dialog wait for their time-outs on
// their workers, while the UI thread goes on ticking and a request client is served.
class SmbFaultyNetwork : public SmbNetwork {
 protected:
  SmbFaultyNetwork() { faulty_ = true; }

  // The figures a probe printed after its lines: "<what> <ms>" (`label` names the action), "STALL
  // <ms>" and "NAME <count> <median ms> <max ms>". The silent host alone costs a 5 s time-out,
  // which the UI thread never waits; a request client is served meanwhile.
  void ExpectTheUiThreadNeverWaited(const std::string& out, const std::string& what,
                                    const std::string& label) {
    const std::vector<std::string> took = Lines(out, what + " ");
    const std::vector<std::string> stall = Lines(out, "STALL ");
    const std::vector<std::string> name = Lines(out, "NAME ");
    ASSERT_EQ(took.size(), 1u) << out;
    ASSERT_EQ(stall.size(), 1u) << out;
    ASSERT_EQ(name.size(), 1u) << out;
    std::cout << label << " on its worker took " << took[0] << " ms; the UI thread's longest stall "
              << stall[0] << " ms; NAME round trips (count, median ms, max ms) " << name[0] << "\n";
    EXPECT_GE(std::stol(took[0]), 5000);
    EXPECT_LE(std::stol(stall[0]), kUiStallGoalMs);
    std::istringstream trips(name[0]);
    long count = 0;
    double median = 0, max = 0;
    trips >> count >> median >> max;
    EXPECT_GT(count, 0);
    EXPECT_LT(max, 1000.0);
  }

  void ShowNetWaitsOnItsWorker(const std::vector<std::string>& servers) {
    const std::string logDir = dir_ + "/uiwalk";
    std::filesystem::create_directories(logDir);
    const std::string out = Probe({"uiwalk", logDir}, seconds(200));

    // The walk's lines and tree are those of the synchronous walk: every listed server is a
    // node, the silent and the slow one too, without children.
    std::vector<std::string> expectedLog = {"[1] SMB Network (11)", "[2] KVGROUP (7)"};
    std::vector<std::string> tree = {"0 1 KVGROUP"};
    for (const auto& s : servers) {
      expectedLog.push_back("[3] " + s + " (5)");
      tree.push_back("1 0 " + s);
    }
    const std::vector<std::string> log = Lines(out, "LOG ");
    ASSERT_EQ(log.size(), expectedLog.size() + 2 + 1 + servers.size()) << out;
    EXPECT_THAT(std::vector<std::string>(log.begin(), log.begin() + 6),
                ElementsAreArray(expectedLog));
    EXPECT_THAT(log[6], StartsWith("esecuzione di GetNetwork: "));
    EXPECT_THAT(log[7], StartsWith("esecuzione di FullExpand: "));
    EXPECT_THAT(Lines(out, "NODE "), ElementsAreArray(tree));
    ExpectTheUiThreadNeverWaited(out, "WALK", "Show Net");
  }

  // No host serves the link channel here: the search tests every listed server, the silent
  // and the slow one too, finds none and leaves the host field empty.
  void AutoWaitsOnItsWorker(const std::vector<std::string>& servers) {
    const std::string logDir = dir_ + "/uisearch";
    std::filesystem::create_directories(logDir);
    const std::string out = Probe({"uisearch", "2203", logDir}, seconds(200));
    std::vector<std::string> expected = {"[2] KVGROUP (7)"};
    for (const auto& s : servers) {
      expected.push_back("[3] " + s + " (5)");
      expected.push_back("Unable to connect to server!");
    }
    EXPECT_THAT(Lines(out, "LOG "), ElementsAreArray(expected)) << out;
    EXPECT_THAT(Lines(out, "HOST "), ElementsAreArray({""})) << out;
    ExpectTheUiThreadNeverWaited(out, "SEARCH", "Auto");
  }
};

TEST_F(SmbFaultyNetwork, ShowNetAndAutoWaitForTheSilentAndTheSlowHostOnTheirWorkers) {
  const std::vector<std::string> servers = WaitForTheBrowseList(4);
  ASSERT_EQ(servers.size(), 4u);
  std::string out;
  ASSERT_EQ(RunCommand({"bash", NETENUM_NETNS_SCRIPT, "faults", tag_, dir_}, seconds(30), out), 0)
      << out;
  {
    SCOPED_TRACE("Show Net");
    ShowNetWaitsOnItsWorker(servers);
  }
  {
    SCOPED_TRACE("Auto");
    AutoWaitsOnItsWorker(servers);
  }
}

}  // namespace
