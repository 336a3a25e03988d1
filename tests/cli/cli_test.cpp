// The built korvath-cli against a real Korvath (a copy of the executable in a folder of its own,
// headless, on a free loopback port) and against a real link server. Headers that the client
// prints are checked with the tests' own header code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "link/link_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::Payload;

constexpr std::chrono::milliseconds kDeadline{15000};

struct CliRun {
  std::optional<int> exitCode;
  std::string out, err;
};

// Runs korvath-cli with `args` to its end; `input` is its stdin.
CliRun Cli(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> argv{KORVATH_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess p(argv);
  if (!p.Started()) return {};
  p.Write(input);
  p.CloseStdin();
  const std::optional<int> code = p.Wait(kDeadline);
  return {code, p.Stdout(), p.Stderr()};
}

// A Korvath of the test's own on a free port, ended with SIGTERM at the end of the test.
class CliAgainstKorvath : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    const std::string exe = dir_.File("Korvath");
    std::filesystem::copy_file(KORVATH_EXE, exe);
    port_ = testsupport::FreePort();
    testsupport::WriteFile(dir_.File("Korvath.ini"),
                           "[Korvath]\nPort=" + std::to_string(port_) + "\n");
    korvath_.emplace(std::vector<std::string>{exe});
    ASSERT_TRUE(korvath_->Started());
    testsupport::LineClient probe;
    ASSERT_TRUE(testsupport::Eventually([&] { return probe.Connect(port_); }, kDeadline, 10ms));
  }
  void TearDown() override {
    if (korvath_) {
      EXPECT_EQ(korvath_->Terminate(kDeadline), 0);
    }
  }
  CliRun Request(const std::string& request) { return Cli({"-p", Port(), request}); }
  std::string Port() const { return std::to_string(port_); }

  testsupport::TempDir dir_{"korvath-cli"};
  uint16_t port_ = 0;
  std::optional<ChildProcess> korvath_;
};

TEST_F(CliAgainstKorvath, RegistersQueriesAndQuitsOneRequestAtATime) {
  const std::pair<const char*, const char*> steps[] = {
      {"LIST0 anna(12)ORVOTEC", "OK\n"},
      {"MAIN0 H100 S200 M0", "M0\n"},
      {"MESG5 U1", "U0H100S200\nU-1\n"},  // every line of the list, up to its end
      {"NAME", "The server is active\n"},
      {"stou-1", "4294967295\n"},
      {"stin", "4294967295\n"},
      {"QUIT0 anna(12)ORVOTEC", "OK\n"},
      {"MESG5 U1", "U-1\n"},
  };
  for (const auto& [request, reply] : steps) {
    const CliRun r = Request(request);
    EXPECT_EQ(r.exitCode, 0) << request << ": " << r.err;
    EXPECT_EQ(r.out, reply) << request;
    EXPECT_EQ(r.err, "") << request;
  }
}

TEST_F(CliAgainstKorvath, RawPrintsTheLinesAsReceived) {
  const CliRun name = Cli({"-p", Port(), "--raw", "NAME"});
  ASSERT_EQ(name.exitCode, 0);
  ASSERT_TRUE(name.out.ends_with("\n"));
  const std::string line = name.out.substr(0, name.out.size() - 1);
  EXPECT_EQ(Payload(line), "The server is active") << line;
  const CliRun ok = Cli({"-p", Port(), "--raw", "LIST0 anna(12)ORVOTEC"});
  EXPECT_EQ(ok.out, "OK\n");  // a plain reply has no header to keep
}

TEST_F(CliAgainstKorvath, FailuresEndWithANonZeroCode) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string errHas;
  };
  const std::string unused = std::to_string(testsupport::FreePort());
  const Case cases[] = {
      {{"-p", Port(), "list"}, 1, "Wrong code\n", ""},
      {{"-p", Port(), "NAM"}, 1, "Wrong code\n", ""},
      // The server closes without a reply on a status number that is no integer.
      {{"-p", Port(), "stou1x"}, 1, "", "without a reply"},
      // LIST without an identification gets no reply at all: the wait ends it.
      {{"-p", Port(), "LIST nobody"}, 1, "", "nothing came within"},
      {{"-p", unused, "NAME"}, 3, "", "cannot connect to 127.0.0.1:" + unused},
      {{"-p", Port(), "--link", "check"}, 1, "Wrong code\n", ""},  // no link server there
      {{"-p", "0", "NAME"}, 2, "", "no port"},
      {{"--link", "-p", Port(), "chek"}, 2, "", "unknown link command 'chek'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, c.out);
    if (c.errHas.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    }
  }
}

TEST_F(CliAgainstKorvath, InteractiveSessionKeepsTheConnection) {
  ChildProcess cli({KORVATH_CLI, "-p", Port()});
  ASSERT_TRUE(cli.Started());
  // The greeting names the lowest free slot; the registration then lives while one types.
  ASSERT_TRUE(cli.Write("LIST0 bob(1)APP\n"));
  ASSERT_TRUE(cli.WaitFor([&] { return cli.Stdout() == "0\nOK\n"; }, kDeadline)) << cli.Stdout();
  testsupport::LineClient other(port_);
  std::optional<std::string> greeting = other.ReadLine();
  ASSERT_TRUE(greeting);
  EXPECT_EQ(Payload(*greeting), "1");  // slot 0 is bob's
  other.Close();

  // QUIT ends the session: the server closes after its OK.
  ASSERT_TRUE(cli.Write("stin\nQUIT0 bob(1)APP\nNAME\n"));
  EXPECT_EQ(cli.Wait(kDeadline), 0);
  EXPECT_TRUE(cli.Stdout().starts_with("0\nOK\n")) << cli.Stdout();
  const std::string rest = cli.Stdout().substr(5);
  ASSERT_EQ(rest.find('\n') != std::string::npos, true) << rest;
  EXPECT_EQ(rest.substr(rest.find('\n') + 1), "OK\n");  // NAME is never sent
  EXPECT_NE(cli.Stderr().find("the connection is closed"), std::string::npos) << cli.Stderr();
  ASSERT_TRUE(other.Connect(port_));
  greeting = other.ReadLine();
  ASSERT_TRUE(greeting);
  EXPECT_EQ(Payload(*greeting), "0");  // bob's slot is free again
}

TEST_F(CliAgainstKorvath, InteractiveSessionReportsTheWorstOutcome) {
  // A CR before the LF and an empty line are nothing; LIST without identification gets no
  // reply, and the session goes on after the wait.
  const CliRun r = Cli({"-p", Port()}, "NAME\r\n\nlist\nLIST nobody\nstin\n");
  EXPECT_EQ(r.exitCode, 1);  // a "Wrong code" and a reply that never came
  EXPECT_NE(r.err.find("nothing came within"), std::string::npos) << r.err;
  std::vector<std::string> lines;
  for (size_t at = 0, lf; (lf = r.out.find('\n', at)) != std::string::npos; at = lf + 1) {
    lines.push_back(r.out.substr(at, lf - at));
  }
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "0");
  EXPECT_EQ(lines[1], "The server is active");
  EXPECT_EQ(lines[2], "Wrong code");
  EXPECT_TRUE(std::all_of(lines[3].begin(), lines[3].end(), ::isdigit)) << lines[3];  // stin
}

class CliAgainstLinkServer : public testing::Test {
 protected:
  void SetUp() override { server_.Start(0); }
  void TearDown() override { server_.Stop(); }
  std::vector<std::string> Link(std::vector<std::string> args) {
    args.insert(args.begin(), {"--link", "-p", std::to_string(server_.Port())});
    return args;
  }
  LinkServer server_;
};

TEST_F(CliAgainstLinkServer, CommandWordsAndTheirReplies) {
  struct Case {
    std::string typed;
    int exitCode;
    std::string out;
  };
  const Case cases[] = {
      {"check", 0, "Ovt server ready\n"},
      {"set -1", 0, "4294967295\n"},
      {"read", 0, "4294967295\n"},
      {"set", 0, "0\n"},
      {"message hello", 0, "ok\n"},
      {"07", 1, "?\n"},
      {"goodbye", 0, ""},
      {"close", 0, ""},
      {"set 1a", 1, ""},  // no integer: the server closes without a reply
  };
  for (const Case& c : cases) {
    const CliRun r = Cli(Link({c.typed}));
    EXPECT_EQ(r.exitCode, c.exitCode) << c.typed << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.typed;
  }
  const CliRun raw = Cli(Link({"--raw", "check"}));
  ASSERT_EQ(raw.exitCode, 0);
  EXPECT_EQ(Payload(raw.out.substr(0, raw.out.size() - 1)), "Ovt server ready") << raw.out;
  EXPECT_TRUE(testsupport::Eventually([&] { return server_.ConnectionCount() == 0; }));
}

TEST_F(CliAgainstLinkServer, InteractiveSessionRunsTheCommandsOnOneConnection) {
  const CliRun r = Cli(Link({}), "check\nset 7\nread\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "0\nOvt server ready\n7\n7\n");
  EXPECT_TRUE(testsupport::Eventually([&] { return server_.ConnectionCount() == 0; }));
}

TEST(Cli, HelpDescribesTheOptions) {
  const CliRun r = Cli({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* option : {"-h, --host", "-p, --port", "--raw", "--link"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
