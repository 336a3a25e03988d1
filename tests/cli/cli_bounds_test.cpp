// The built korvath-cli against servers that misbehave, each a thread of the test on a loopback
// port: one that trickles, one whose list never ends, one that sends what a terminal would act
// on, one that never answers. Every wait is bounded; the servers' loops end when the client
// has gone or after a fixed count.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/wire.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kDeadline{15000};
constexpr int kPaceMs = 50;  // a trickling server's pause between bytes

struct CliRun {
  std::optional<int> exitCode;
  std::string out, err;
  Clock::duration took{};
};

CliRun Cli(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> argv{KORVATH_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto start = Clock::now();
  ChildProcess p(argv);
  if (!p.Started()) return {};
  p.Write(input);
  p.CloseStdin();
  const std::optional<int> code = p.Wait(kDeadline);
  return {code, p.Stdout(), p.Stderr(), Clock::now() - start};
}

size_t CountLines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A server of one connection at a time: it greets with a header and slot 0, then answers each
// request line it reads with `answer` (which may write as it likes until `Gone`), and records
// the request lines.
class ScriptedServer {
 public:
  using Answer = std::function<void(ScriptedServer&, const std::string& request)>;
  explicit ScriptedServer(Answer answer, bool greet = true)
      : answer_(std::move(answer)), greet_(greet) {
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    thread_.join();
  }
  std::string Port() const { return std::to_string(listener_.Port()); }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  // Writes `bytes`; false once the client has gone or the test ends.
  bool Send(const std::string& bytes) {
    if (stop_) return false;
    return testsupport::SendAll(peer_, bytes);
  }
  bool Stopping() const { return stop_; }

 private:
  void Run() {
    while (!stop_) {
      peer_ = listener_.Accept(100ms);
      if (peer_ == testsupport::kNoRawSocket) continue;
      if (!greet_ || Send(testsupport::Header() + "0\r\n")) Serve();
      testsupport::CloseSocket(peer_);
      peer_ = testsupport::kNoRawSocket;
    }
  }
  // Reads request lines until the client closes or the test ends.
  void Serve() {
    std::string in;
    while (!stop_) {
      if (!testsupport::WaitReadable(peer_, 100)) continue;
      char buf[4096];
      const auto n = ::recv(peer_, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<size_t>(n));
      for (size_t lf; (lf = in.find('\n')) != std::string::npos;) {
        std::string line = in.substr(0, lf);
        in.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(line);
        }
        if (greet_) answer_(*this, line);
      }
    }
  }

  testsupport::Listener listener_;
  Answer answer_;
  bool greet_;
  std::atomic<bool> stop_{false};
  testsupport::RawSocket peer_ = testsupport::kNoRawSocket;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Answers every request with `line` and a header.
ScriptedServer::Answer Reply(const std::string& line) {
  return [line](ScriptedServer& s, const std::string&) {
    s.Send(testsupport::Header() + line + "\r\n");
  };
}

TEST(CliBounds, ATricklingReplyEndsAtTheTimeOut) {
  // One byte of a line every 50 ms, for up to 20 s: no read ever waits long, the line never ends.
  ScriptedServer server([](ScriptedServer& s, const std::string&) {
    s.Send(testsupport::Header());
    for (int i = 0; i < 20000 / kPaceMs && s.Send("x"); ++i) testsupport::PauseMs(kPaceMs);
  });
  const CliRun r = Cli({"-p", server.Port(), "-t", "1", "NAME"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("no whole reply within 1 s"), std::string::npos) << r.err;
  EXPECT_GE(r.took, 1s);
  EXPECT_LT(r.took, 8s);  // far below the 20 s the trickle would last
}

TEST(CliBounds, ATricklingListEndsAtTheTimeOut) {
  // A list line every 50 ms, never its end.
  ScriptedServer server([](ScriptedServer& s, const std::string&) {
    for (int i = 0; i < 20000 / kPaceMs && s.Send(testsupport::Header() + "U1H1S1\r\n"); ++i) {
      testsupport::PauseMs(kPaceMs);
    }
  });
  const CliRun r = Cli({"-p", server.Port(), "-t", "1", "MESG5 U1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no whole reply within 1 s (waiting for the end of the list"),
            std::string::npos)
      << r.err;
  EXPECT_LT(r.took, 8s);
}

TEST(CliBounds, AnEndlessListEndsWithAnError) {
  // As fast as the client reads, up to a million lines.
  ScriptedServer server([](ScriptedServer& s, const std::string&) {
    for (int i = 0; i < 1000000 && s.Send(testsupport::Header() + "U1H1S1\r\n"); ++i) {
    }
  });
  const CliRun r = Cli({"-p", server.Port(), "-t", "30", "MESG5 U1"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(CountLines(r.out), 100u);
  EXPECT_NE(r.err.find("longer than 100 lines"), std::string::npos) << r.err;
  EXPECT_LT(r.took, 10s);
}

TEST(CliBounds, ControlBytesAreShownEscapedUnlessRaw) {
  // A title change, a screen clear, a bell, a backspace, a CR, a tab and a DEL.
  const std::string evil = "\x1b]0;owned\x07 \x1b[2J\b\rok\t\x7f";
  ScriptedServer server(Reply(evil));
  const CliRun shown = Cli({"-p", server.Port(), "NAME"});
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.out, "\\x1b]0;owned\\x07 \\x1b[2J\\x08\\x0dok\\x09\\x7f\n");
  const CliRun raw = Cli({"-p", server.Port(), "--raw", "NAME"});
  EXPECT_EQ(raw.exitCode, 0) << raw.err;
  ASSERT_TRUE(raw.out.ends_with(evil + "\n")) << raw.out;
  EXPECT_EQ(testsupport::Payload(raw.out.substr(0, raw.out.size() - 1)), evil);
}

TEST(CliBounds, ARequestHoldingALineBreakIsNeverSent) {
  ScriptedServer server(Reply("fine"));
  const std::vector<std::string> refused[] = {
      {"NAME\nSTOP"},
      {"NAME", "x\r\nSTOP"},  // in a word of an unquoted request too
      {"--link", "message a\nSTOP"},
  };
  for (const auto& words : refused) {
    std::vector<std::string> args{"-p", server.Port()};
    args.insert(args.end(), words.begin(), words.end());
    const CliRun r = Cli(args);
    EXPECT_EQ(r.exitCode, 2) << words.back();
    EXPECT_NE(r.err.find("line break"), std::string::npos) << r.err;
  }
  // From a pipe a CR inside a line is refused; the request after it still goes, and each
  // request has its block: an empty line for the refused one.
  const CliRun piped = Cli({"-p", server.Port()}, "NAME\rSTOP\nstin\n");
  EXPECT_EQ(piped.exitCode, 1) << piped.err;  // a session goes on after a refused line
  EXPECT_EQ(piped.out, "\nfine\n");
  EXPECT_NE(piped.err.find("line break"), std::string::npos) << piped.err;
  ASSERT_TRUE(testsupport::Eventually([&] { return !server.Requests().empty(); }));
  for (const std::string& request : server.Requests()) {
    EXPECT_EQ(testsupport::Payload(request), "stin") << request;  // nothing else ever came
  }
}

TEST(CliBounds, ASilentServerEndsTheWaitWithAClearMessage) {
  struct Case {
    bool greet;
    std::vector<std::string> args;
    std::string waitingFor;
  };
  ScriptedServer mute([](ScriptedServer&, const std::string&) {}, /*greet=*/false);
  ScriptedServer deaf([](ScriptedServer&, const std::string&) {});
  const Case cases[] = {
      {false, {"-p", mute.Port(), "-t", "1", "NAME"}, "waiting for a greeting"},
      {false, {"-p", mute.Port(), "-t", "1"}, "waiting for a greeting"},
      {true, {"-p", deaf.Port(), "-t", "1", "NAME"}, "waiting for a reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    const CliRun r = Cli(c.args, "NAME\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no whole reply within 1 s (" + c.waitingFor + ")"), std::string::npos)
        << r.err;
    EXPECT_GE(r.took, 1s);
    EXPECT_LT(r.took, 8s);
  }
}

TEST(CliBounds, AListenerThatTakesNoConnectionEndsTheConnectAtTheTimeOut) {
  // A backlog of one, filled: the system leaves further connection requests unanswered.
  testsupport::Listener full("127.0.0.1", 0, false);
  ASSERT_NE(full.Port(), 0);
  ASSERT_EQ(::listen(full.fd(), 0), 0);
  testsupport::LineClient filler;
  ASSERT_TRUE(filler.Connect(full.Port()));
  const std::string port = std::to_string(full.Port());
  const CliRun r = Cli({"-p", port, "-t", "1", "NAME"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("cannot connect to 127.0.0.1:" + port + ": Connection timed out"),
            std::string::npos)
      << r.err;
  EXPECT_GE(r.took, 1s);
  EXPECT_LT(r.took, 8s);
}

TEST(CliBounds, PipedRequestsPairWithTheirReplyBlocksAfterATimeOut) {
  // The first request's reply comes too late: it must not be taken as the second's.
  std::atomic<int> seen{0};
  std::atomic<bool> lateSent{false};
  ScriptedServer server([&](ScriptedServer& s, const std::string& request) {
    const std::string payload = testsupport::Payload(request).value_or("?");
    if (seen++ == 0) {
      testsupport::PauseMs(2500);  // a slow server, well past the client's 1 s
      lateSent = s.Send(testsupport::Header() + "late " + payload + "\r\n");
    } else {
      s.Send(testsupport::Header() + "for " + payload + "\r\n");
    }
  });
  ChildProcess cli({KORVATH_CLI, "-p", server.Port(), "-t", "1"});
  ASSERT_TRUE(cli.Started());
  ASSERT_TRUE(cli.Write("NAME first\n"));
  // The time-out has passed and the late line has come before the next request goes.
  ASSERT_TRUE(cli.WaitFor([&] { return cli.Stdout() == "\n"; }, kDeadline)) << cli.Stdout();
  ASSERT_TRUE(testsupport::Eventually([&] { return lateSent.load(); }, kDeadline));
  ASSERT_TRUE(cli.Write("NAME second\n"));
  cli.CloseStdin();
  EXPECT_EQ(cli.Wait(kDeadline), 1);
  EXPECT_EQ(cli.Stdout(), "\nfor NAME second\n");
  EXPECT_NE(cli.Stderr().find("1 line(s) that came after the time-out dropped"), std::string::npos)
      << cli.Stderr();
}

}  // namespace
