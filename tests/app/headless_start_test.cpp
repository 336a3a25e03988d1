// A copy of the executable started without a display: on a port another program holds, with
// settings it cannot read, in a folder it may not write, under a thread limit, it ends at once
// with its own exit code and says why on stderr and in its log, or serves and says what it
// lacks. The same decisions in process, with and without a display: start_reports_test.cpp.
#include "app/headless_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "app/log_failure.h"
#include "app/start_failure.h"
#include "tests/app/app_support.h"
#include "tests/app/unreadable_settings.h"
#include "tests/support/missing.h"
#include "tests/support/pids_cgroup.h"
#include "tests/support/process.h"
#include "tests/support/unprivileged.h"

namespace {

using namespace apptest;
using testsupport::ChildProcess;

TEST(HeadlessStart, APortItCannotListenOnEndsItWithAnExitCodeAndAMessage) {
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string exe = dir.File("Korvath");
  std::filesystem::copy_file(KORVATH_EXE, exe);
  PortBlocker blocker;
  ASSERT_NE(blocker.Port(), 0);
  WriteFile(dir.File("Korvath.ini"), "[Korvath]\nPort=" + std::to_string(blocker.Port()) + "\n");

  ChildProcess p({exe});
  ASSERT_TRUE(p.Started());
  EXPECT_EQ(p.Wait(kDeadline), kExitNoListener);
  const std::string why = "cannot listen on port " + std::to_string(blocker.Port()) + ": ";
  EXPECT_TRUE(p.Stderr().starts_with("Korvath: " + why)) << p.Stderr();
  EXPECT_NE(p.Stderr().find("without a display"), std::string::npos) << p.Stderr();
  const std::optional<std::string> log = ReadFile(dir.File("Korvath.TXT"));
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("] FormCreate: " + why), std::string::npos) << *log;
  // Ended at once: the settings file is left as it was.
  EXPECT_EQ(ReadFile(dir.File("Korvath.ini")),
            "[Korvath]\nPort=" + std::to_string(blocker.Port()) + "\n");
}

// Started without a display, a copy whose settings cannot be read does not hang on them (a FIFO
// with no writer) and does not serve with bounds nobody knows: it ends at once, saying which
// file and why, on stderr and in its log. Run as an operator would be, so that modes bind.
TEST(HeadlessStart, ASettingsFileThatCannotBeReadEndsItWithAnExitCodeAndAMessage) {
  for (const Unreadable& u : UnreadableFiles()) {
    SCOPED_TRACE(u.name);
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string exe = dir.File("Korvath");
    std::filesystem::copy_file(KORVATH_EXE, exe);
    u.make(dir.File("Korvath.ini"));
    std::vector<std::string> args = {exe};
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(dir.Path().c_str(), testsupport::kNobody, testsupport::kNobody), 0);
      args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", exe};
    }
    ChildProcess p(args);
    ASSERT_TRUE(p.Started());
    EXPECT_EQ(p.Wait(kDeadline), kExitSettingsUnreadable) << p.Stderr();
    const std::string why =
        dir.File("Korvath.ini") + " cannot be read (" + u.reason + "): every connection is refused";
    EXPECT_EQ(p.Stderr(), "Korvath: " + why + "; started without a display, so it ends\n");
    const std::optional<std::string> log = ReadFile(dir.File("Korvath.TXT"));
    ASSERT_TRUE(log);
    EXPECT_NE(log->find("] ReadIni: " + dir.File("Korvath.ini") + " cannot be read (" + u.reason +
                        "); every connection is refused\r\n"),
              std::string::npos)
        << *log;
    EXPECT_NE(log->find("] FormCreate: " + why), std::string::npos) << *log;
  }
}

// The executable in a folder it may not write: it says so on stderr, once, and serves all the
// same.
TEST(HeadlessStart, InAFolderItMayNotWriteItSaysSoOnStderrAndServes) {
  if (::geteuid() != 0) KORVATH_SKIP_MISSING("root, to run the copy as another user");
  TempDir dir;
  const std::string exe = dir.File("Korvath");
  std::filesystem::copy_file(KORVATH_EXE, exe);
  const uint16_t port = FreePort();
  WriteFile(dir.File("Korvath.ini"), "[Korvath]\nPort=" + std::to_string(port) + "\n");
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
  ChildProcess p({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", exe});
  ASSERT_TRUE(p.Started());
  Client c;
  std::optional<int> slot;
  testsupport::Eventually([&] { return (slot = c.ConnectAndGreet(port)).has_value(); }, kDeadline,
                          10ms);
  EXPECT_EQ(slot, 0) << p.Stderr();
  const std::string told =
      "Korvath: " +
      LogWriteFailureText("Korvath", dir.File("Korvath.TXT"), "Permission denied (13)") + "\n";
  EXPECT_TRUE(p.WaitFor([&] { return !p.Stderr().empty(); }, kDeadline));
  c.Close();
  EXPECT_EQ(p.Terminate(kDeadline), 0);
  EXPECT_EQ(p.Stderr(), told);
  EXPECT_FALSE(std::filesystem::exists(dir.File("Korvath.TXT")));
}

// Under a spent thread limit (a pids cgroup of 1 to 6 tasks, the status view on as well) the
// start never aborts: it serves, or it ends by itself with a documented exit code and says why
// on stderr and in the log. SIGTERM ends a copy that runs as usual.
TEST(HeadlessStart, AThreadLimitAtStartEndsWithAnExitCodeAndAMessageNeverAnAbort) {
  // The ways it may end, and what each says on stderr (one of the texts) and in the log.
  struct Ending {
    int code;
    std::vector<std::string> said;
    std::string logged;
  };
  const std::vector<Ending> endings = {
      {0, {}, ""},  // SIGTERM ended a copy that ran
      {kExitNoListener, {"Korvath: cannot listen on port "}, "] FormCreate: cannot listen"},
      {kExitStartFailed,
       {"Korvath: cannot start: ", "Korvath: ended by an uncaught failure: "},
       " (exit code " + std::to_string(kExitStartFailed) + ")"},
  };
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer starts threads of its own, which the limit refuses";
#endif
  for (int pidsMax = 1; pidsMax <= 6; ++pidsMax) {
    SCOPED_TRACE("pids.max " + std::to_string(pidsMax));
    testsupport::PidsCgroup cgroup("korvath-pids", pidsMax);
    if (!cgroup.Ok()) KORVATH_SKIP_MISSING(cgroup.Why());
    TempDir dir;
    const std::string exe = dir.File("Korvath");
    std::filesystem::copy_file(KORVATH_EXE, exe);
    WriteFile(dir.File("Korvath.ini"), "[Korvath]\nPort=" + std::to_string(FreePort()) +
                                           "\nStatusPort=" + std::to_string(FreePort()) + "\n");
    const auto log = [&] { return ReadFile(dir.File("Korvath.TXT")).value_or(""); };
    ChildProcess p(cgroup.Command(exe));
    ASSERT_TRUE(p.Started());
    // Until it has ended, or its start has come as far as the status view.
    p.WaitFor(
        [&] {
          return p.Wait(std::chrono::milliseconds(0)).has_value() ||
                 log().find("StatusView: ") != std::string::npos;
        },
        kDeadline);
    std::optional<int> code = p.Wait(std::chrono::milliseconds(0));
    if (!code) code = p.Terminate(kDeadline);
    ASSERT_TRUE(code) << "still running after SIGTERM";
    const auto ending = std::find_if(endings.begin(), endings.end(),
                                     [&](const Ending& e) { return e.code == *code; });
    ASSERT_NE(ending, endings.end()) << "exit code " << *code << ": " << p.Stderr();
    if (ending->code == 0) continue;
    EXPECT_TRUE(std::any_of(ending->said.begin(), ending->said.end(), [&](const std::string& t) {
      return p.Stderr().starts_with(t);
    })) << p.Stderr();
    EXPECT_NE(log().find(ending->logged), std::string::npos) << log();
  }
}

}  // namespace
