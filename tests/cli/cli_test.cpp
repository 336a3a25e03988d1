// The built korvath-cli against a real Korvath (a copy of the executable in a folder of its own,
// headless, on a free loopback port) and against a real link server. Headers that the client
// prints are checked with the tests' own header code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "link/link_server.h"
#include "tests/support/missing.h"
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
    const std::string exe = dir_.File(std::string("Korvath") + testsupport::kExeSuffix);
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

TEST_F(CliAgainstKorvath, UnquotedWordsAreOneRequest) {
  const std::pair<std::vector<std::string>, const char*> steps[] = {
      {{"LIST0", "anna(12)ORVOTEC"}, "OK\n"},
      {{"MAIN0", "H100", "S200", "M0"}, "M0\n"},
      {{"MESG5", "U1"}, "U0H100S200\nU-1\n"},
      {{"-h", "localhost", "MESG0", "U1"}, "U-1\n"},  // options may stand among the words
  };
  for (const auto& [words, reply] : steps) {
    std::vector<std::string> args{"-p", Port()};
    args.insert(args.end(), words.begin(), words.end());
    const CliRun r = Cli(args);
    EXPECT_EQ(r.exitCode, 0) << words.front() << ": " << r.err;
    EXPECT_EQ(r.out, reply) << words.front();
  }
}

TEST_F(CliAgainstKorvath, ReachesKorvathOverIPv6) {
  testsupport::LineClient probe;
  // Korvath listens on IPv6 just after the IPv4 listener that SetUp waited for.
  if (!testsupport::Eventually([&] { return probe.Connect("::1", port_); }, kDeadline, 10ms))
    KORVATH_SKIP_MISSING("the IPv6 loopback");
  probe.Close();
  for (const char* host : {"::1", "[::1]"}) {
    const CliRun r = Cli({"-h", host, "-p", Port(), "NAME"});
    EXPECT_EQ(r.exitCode, 0) << host << ": " << r.err;
    EXPECT_EQ(r.out, "The server is active\n") << host;
  }
  const std::string unused = std::to_string(testsupport::FreePort());
  const CliRun refused = Cli({"-h", "::1", "-p", unused, "NAME"});
  EXPECT_EQ(refused.exitCode, 3);
  EXPECT_NE(refused.err.find("cannot connect to [::1]:" + unused), std::string::npos)
      << refused.err;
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
      {{"-p", Port(), "-t", "1", "LIST nobody"}, 1, "", "no whole reply within 1 s"},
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
  ASSERT_TRUE(cli.WaitFor([&] { return cli.Stdout() == "OK\n"; }, kDeadline)) << cli.Stdout();
  testsupport::LineClient other(port_);
  std::optional<std::string> greeting = other.ReadLine();
  ASSERT_TRUE(greeting);
  EXPECT_EQ(Payload(*greeting), "1");  // slot 0 is bob's
  other.Close();

  // QUIT ends the session: the server closes after its OK.
  ASSERT_TRUE(cli.Write("stin\nQUIT0 bob(1)APP\nNAME\n"));
  EXPECT_EQ(cli.Wait(kDeadline), 0);
  EXPECT_TRUE(cli.Stdout().starts_with("OK\n")) << cli.Stdout();
  const std::string rest = cli.Stdout().substr(3);
  ASSERT_EQ(rest.find('\n') != std::string::npos, true) << rest;
  EXPECT_EQ(rest.substr(rest.find('\n') + 1), "OK\n");  // NAME is never sent
  EXPECT_NE(cli.Stderr().find("the connection is closed"), std::string::npos) << cli.Stderr();
  // Bob's slot is free again once the server, which removes him after its OK, has done so.
  EXPECT_TRUE(testsupport::Eventually(
      [&] {
        testsupport::LineClient probe;
        if (!probe.Connect(port_)) return false;
        const std::optional<std::string> next = probe.ReadLine();
        return next && Payload(*next) == "0";
      },
      kDeadline, 20ms));
}

TEST_F(CliAgainstKorvath, PipedRequestsGiveOneReplyBlockEach) {
  // Nothing but the replies, one block a request line: the list's lines up to U-1, an empty
  // line where no reply came (LIST without an identification). A CR before the LF and a
  // blank line are nothing; the session goes on after the wait and reports the worst outcome.
  const CliRun r = Cli({"-p", Port(), "-t", "1"},
                       "LIST0 anna(12)ORVOTEC\r\n\nMAIN0 H100 S200 M0\nMESG5 U1\nlist\n"
                       "LIST nobody\nNAME\nstou7\nexit\nstin\n");
  EXPECT_EQ(r.exitCode, 1);  // a "Wrong code" and a reply that never came
  EXPECT_EQ(r.out, "OK\nM0\nU0H100S200\nU-1\nWrong code\n\nThe server is active\n7\n");
  EXPECT_NE(r.err.find("no whole reply within 1 s"), std::string::npos) << r.err;
}

TEST_F(CliAgainstKorvath, HelpAndQuitAreAnsweredHere) {
  ChildProcess cli({KORVATH_CLI, "-p", Port()});
  ASSERT_TRUE(cli.Started());
  ASSERT_TRUE(cli.Write("help\nLIST0 bob(1)APP\n"));
  ASSERT_TRUE(cli.WaitFor([&] { return cli.Stdout().ends_with("OK\n"); }, kDeadline))
      << cli.Stdout();
  EXPECT_NE(cli.Stdout().find("MESGN U1"), std::string::npos) << cli.Stdout();
  ASSERT_TRUE(cli.Write("quit\n"));  // ends the session without a QUIT: bob stays registered
  EXPECT_EQ(cli.Wait(kDeadline), 0) << cli.Stderr();
  EXPECT_EQ(cli.Stderr(), "");
  const CliRun slot = Cli({"-p", Port(), "INDX0", "bob(1)APP"});
  EXPECT_EQ(slot.out, "I0P0\n");
}

// A tmux server of the test's own (its own socket name), to type at korvath-cli as a person
// would and read the screen back.
class Tmux {
 public:
  static constexpr const char* kPath = "/usr/bin/tmux";  // scripts/deps.sh installs it
  Tmux() : socket_("korvath-cli-test-" + std::to_string(::getpid())) {}
  ~Tmux() { Run({"kill-server"}); }
  bool Run(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> argv{kPath, "-L", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess p(argv);
    if (!p.Started()) return false;
    p.CloseStdin();
    const bool ok = p.Wait(kDeadline) == 0;
    if (out) *out = p.Stdout();
    return ok;
  }
  std::string Screen() {
    std::string screen;
    Run({"capture-pane", "-p", "-t", kSession}, &screen);
    return screen;
  }
  bool ScreenHasLine(const std::string& line) {
    return ("\n" + Screen()).find("\n" + line + "\n") != std::string::npos;
  }
  bool Running() { return Run({"has-session", "-t", kSession}); }
  static constexpr const char* kSession = "cli";

 private:
  std::string socket_;
};

TEST_F(CliAgainstKorvath, HistoryIsKeptAcrossSessionsAtATerminal) {
  ASSERT_EQ(::access(Tmux::kPath, X_OK), 0) << "tmux is missing (scripts/deps.sh installs it)";
  testsupport::TempDir home("korvath-cli-home");
  ASSERT_FALSE(home.Path().empty());
  Tmux tmux;
  const std::string prompt = "127.0.0.1:" + Port() + ">";  // the screen drops the blank after it
  const std::string command =
      std::string("env HOME=") + home.Path() + " " + KORVATH_CLI + " -p " + Port();
  auto start = [&] {
    return tmux.Run(
               {"new-session", "-d", "-s", Tmux::kSession, "-x", "120", "-y", "30", command}) &&
           testsupport::Eventually([&] { return tmux.Screen().find(prompt) != std::string::npos; },
                                   kDeadline, 20ms);
  };

  ASSERT_TRUE(start()) << tmux.Screen();
  EXPECT_NE(tmux.Screen().find("help lists the requests"), std::string::npos) << tmux.Screen();
  ASSERT_TRUE(tmux.Run({"send-keys", "-t", Tmux::kSession, "-l", "stou42"}));
  ASSERT_TRUE(tmux.Run({"send-keys", "-t", Tmux::kSession, "Enter"}));
  ASSERT_TRUE(testsupport::Eventually([&] { return tmux.ScreenHasLine("42"); }, kDeadline, 20ms))
      << tmux.Screen();
  ASSERT_TRUE(tmux.Run({"send-keys", "-t", Tmux::kSession, "-l", "quit"}));
  ASSERT_TRUE(tmux.Run({"send-keys", "-t", Tmux::kSession, "Enter"}));
  ASSERT_TRUE(testsupport::Eventually([&] { return !tmux.Running(); }, kDeadline, 20ms));

  const std::string history = home.File(".korvath_cli_history");
  struct stat st {};
  ASSERT_EQ(::stat(history.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the user's alone

  // The second session: Up twice brings back stou42 (quit came after it), the editor moves
  // through the history instead of sending the keys' bytes.
  ASSERT_TRUE(start()) << tmux.Screen();
  ASSERT_TRUE(tmux.Run({"send-keys", "-t", Tmux::kSession, "Up", "Up", "Enter"}));
  EXPECT_TRUE(testsupport::Eventually([&] { return tmux.ScreenHasLine("42"); }, kDeadline, 20ms))
      << tmux.Screen();
  EXPECT_NE(tmux.Screen().find(prompt + " stou42"), std::string::npos) << tmux.Screen();
  EXPECT_EQ(tmux.Screen().find("Wrong code"), std::string::npos) << tmux.Screen();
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
  EXPECT_EQ(r.out, "Ovt server ready\n7\n7\n");
  EXPECT_TRUE(testsupport::Eventually([&] { return server_.ConnectionCount() == 0; }));
}

TEST(Cli, HelpDescribesTheOptions) {
  const CliRun r = Cli({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* option :
       {"-h, --host", "-p, --port", "-t, --timeout", "--raw", "--link", "--version"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
}

TEST(Cli, VersionNamesTheProject) {
  const CliRun r = Cli({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string("korvath-cli v.") + KORVATH_PROJECT_VERSION + "\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
