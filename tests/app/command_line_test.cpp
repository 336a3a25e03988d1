// The executable's command line and its start line, on a copy in a folder of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/app_support.h"
#include "tests/support/process.h"
#include "util/version.h"

namespace {

using namespace apptest;
using testsupport::ChildProcess;

// Runs a copy of the executable in a temporary folder, because the program keeps its settings and
// log beside itself. That way no test sees the files of another.
class CommandLine : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    // The start line is compared with these paths character by character, so symbolic links in the
    // temporary path are resolved first.
    folder_ = std::filesystem::canonical(dir_.Path()).string();
    exe_ = folder_ + "/Korvath" + testsupport::kExeSuffix;
    std::filesystem::copy_file(KORVATH_EXE, exe_);
  }
  std::string Version() const { return "v." + FileVersionText(exe_); }

  TempDir dir_;
  std::string folder_, exe_;
};

TEST_F(CommandLine, HelpAndVersionPrintAndEndOtherArgumentsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string stdoutStart;  // what stdout begins with
    std::string stderrHas;    // empty: stderr stays empty
  };
  // The refused cases leave stdout empty and end with 2; "--version" and "--help" are accepted
  // alone but not together.
  const Case cases[] = {
      {{"--version"}, 0, "Korvath " + Version() + "\n", ""},
      {{"--help"}, 0, "Usage: Korvath [--help | --version]\n", ""},
      {{"-x"}, 2, "", "Korvath: unknown option '-x'"},
      {{"--port", "7001"}, 2, "", "one option at most"},
      {{"--version", "--help"}, 2, "", "Usage: Korvath [--help | --version]"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{exe_};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0]);
    ChildProcess p(argv);
    ASSERT_TRUE(p.Started());
    EXPECT_EQ(p.Wait(kDeadline), c.exitCode);
    EXPECT_TRUE(p.Stdout().starts_with(c.stdoutStart)) << p.Stdout();
    // Every string starts with an empty one, so the check above proves nothing here and stdout is
    // compared in full.
    if (c.stdoutStart.empty()) {
      EXPECT_EQ(p.Stdout(), "");
    }
    if (c.stderrHas.empty()) {
      EXPECT_EQ(p.Stderr(), "");
    } else {
      EXPECT_NE(p.Stderr().find(c.stderrHas), std::string::npos) << p.Stderr();
    }
  }
  // Neither --help nor --version starts an instance: no settings or log file appears.
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/Korvath.TXT"));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/Korvath.ini"));
}

TEST_F(CommandLine, OnATerminalItPrintsOneStartLine) {
  const uint16_t port = FreePort();
  WriteFile(folder_ + "/Korvath.ini", "[Korvath]\nPort=" + std::to_string(port) + "\n");
  const std::string files =
      "; settings " + folder_ + "/Korvath.ini; log " + folder_ + "/Korvath.TXT";
  for (bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "the port is taken" : "the port is free");
    // Bound before the child starts and kept until the end of the pass. The free pass comes first
    // and waits for its child to end, so the port can be taken again here.
    std::optional<testsupport::Listener> holder;
    if (taken) holder.emplace("0.0.0.0", port);
    ChildProcess::Options onTerminal;
    onTerminal.stdoutOnTerminal = true;
    ChildProcess p({exe_}, onTerminal);
    ASSERT_TRUE(p.Started());
    // Waits for a whole line, since output may arrive in pieces and a part of it would fail the
    // comparisons below.
    ASSERT_TRUE(p.WaitFor([&] { return p.Stdout().find('\n') != std::string::npos; }, kDeadline))
        << p.Stdout();
    // The terminal turns "\n" into "\r\n", so the text cut before "\n" still ends in "\r", which
    // the expected lines include.
    const std::string line = p.Stdout().substr(0, p.Stdout().find('\n'));
    const std::string head = "Korvath " + Version() + ": ";
    if (!taken) {
      EXPECT_EQ(line, head + "listening on port " + std::to_string(port) + files + "\r");
      Client c;
      // Slot 0 shows that the program really listens on the port it names and that this is its
      // first client.
      EXPECT_EQ(c.ConnectAndGreet(port), 0);
    } else {
      const std::string start = head + "not listening on port " + std::to_string(port) + " (";
      EXPECT_TRUE(line.starts_with(start)) << line;
      EXPECT_TRUE(line.ends_with(")" + files + "\r")) << line;
      // The 2 stands for the closing parenthesis and the "\r". A line of exactly that length would
      // have "()" with nothing between, so it must be longer by at least one character.
      EXPECT_GT(line.size(), start.size() + files.size() + 2) << "the reason is missing";
    }
    // Without a listener a headless start may end on its own, with an exit code of its own.
    const std::optional<int> exitCode = p.Terminate(kDeadline);
    ASSERT_TRUE(exitCode.has_value());
    // With the port taken, having ended in time is enough; with it free, SIGTERM or its
    // counterpart must lead to a clean exit with 0.
    if (!taken) {
      EXPECT_EQ(exitCode, 0);
    }
    // Compared after the child has ended, so anything printed later, during shutdown included,
    // would show up too.
    EXPECT_EQ(p.Stdout(), line + "\n");  // one line, nothing else
  }
}

TEST_F(CommandLine, NotOnATerminalItPrintsNothing) {
  const uint16_t port = FreePort();
  WriteFile(folder_ + "/Korvath.ini", "[Korvath]\nPort=" + std::to_string(port) + "\n");
  ChildProcess p({exe_});
  ASSERT_TRUE(p.Started());
  Client c;
  // With nothing printed to wait for, a greeting is the sign that the program is up. Attempts
  // repeat every 10 ms because early ones may find no listener yet.
  EXPECT_TRUE(testsupport::Eventually([&] { return c.ConnectAndGreet(port).has_value(); },
                                      kDeadline, 10ms));
  c.Close();
  EXPECT_EQ(p.Terminate(kDeadline), 0);
  // Read after the end, so the silence covers the start, a served client and the shutdown.
  EXPECT_EQ(p.Stdout(), "");
}

}  // namespace
