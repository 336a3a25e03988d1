// The metrics document as Prometheus's own linter reads it: `promtool check metrics` (Debian's
// prometheus package, which the test scripts install) has nothing to say about it, with every
// family present and texts that need escaping in its labels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "server/request_server.h"
#include "status/status_render.h"
#include "tests/support/missing.h"
#include "tests/support/no_display.h"
#include "tests/support/process.h"

namespace {

constexpr const char* kPromtool = "/usr/bin/promtool";
constexpr std::chrono::milliseconds kDeadline{60000};

TEST(StatusPromtool, MetricsPassTheLinter) {
  if (::access(kPromtool, X_OK) != 0) KORVATH_SKIP_MISSING("promtool at " << kPromtool);
  testsupport::NoDisplay display;
  RequestServer server(display);
  server.Start(0);
  server.clients.With([](TableTransaction& tx) {
    tx.table().slots[0].fold = "ORVOTEC";
    tx.table().slots[0].tipo = 1;
    tx.table().slots[1].fold = "app \"quoted\" \\ and\nnewline";
  });
  server.metrics.CountRequest(Command::LIST, "LIST");
  StatusSources sources;
  sources.server = &server;
  sources.info.version = "v.1.0.\"odd\\\n";  // a version label that needs escaping
  const StatusSnapshot snapshot = TakeSnapshot(sources, ProcessFigures::Read);
  const std::string text = MetricsText(snapshot, sources.info);
  ASSERT_NE(text.find("process_start_time_seconds "), std::string::npos) << text;

  testsupport::ChildProcess promtool({kPromtool, "check", "metrics"});
  ASSERT_TRUE(promtool.Started());
  ASSERT_TRUE(promtool.Write(text));
  promtool.CloseStdin();
  EXPECT_EQ(promtool.Wait(kDeadline), 0) << promtool.Stdout() << promtool.Stderr() << "\n" << text;
  EXPECT_EQ(promtool.Stdout() + promtool.Stderr(), "") << text;
}

}  // namespace
