// What the status view costs, in process, against a table with every slot filled and a log of
// its newest lines: the time to build each document from a snapshot, the time of a whole
// snapshot and of the table copy it makes under lockvars, and the time of counting one request
// on one thread and on several at once. Each figure is the median of its batches (a machine
// shared with other work stops a thread now and then; the median leaves that out).
//
//   korvath_status_cost [--repeats N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/process_stats.h"
#include "server/request_server.h"
#include "status/status_render.h"
#include "status/status_snapshot.h"
#include "tests/support/no_display.h"
#include "util/log.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBatches = 15;
constexpr int kLogLines = 200;
constexpr int kCountThreads = 8;
constexpr int kCountsPerThread = 1000000;

// Read after the timed copies, so that the compiler cannot leave them out.
volatile size_t sink = 0;

// The median over kBatches of the time of one call of `f`, in microseconds.
double MedianUs(int repeats, const std::function<void()>& f) {
  std::vector<double> batches;
  for (int b = 0; b < kBatches; ++b) {
    const auto start = Clock::now();
    for (int i = 0; i < repeats; ++i) f();
    batches.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                      repeats);
  }
  std::sort(batches.begin(), batches.end());
  return batches[batches.size() / 2];
}

// Every slot in use with texts of a plausible length.
void FillTable(RequestServer& server) {
  server.clients.With([](TableTransaction& tx) {
    for (int i = 0; i < kSlotCount; ++i) {
      TCliente& c = tx.table().slots[i];
      c.fold = "Application number " + std::to_string(i) + " <with> \"text\"";
      c.IdApp = i;
      c.IdPcApp = "workstation-" + std::to_string(i);
      c.IP = "192.168.10." + std::to_string(i + 1);
      c.tipo = static_cast<int8_t>(i % 3);
      c.HostName = "host-" + std::to_string(i) + ".example.lan";
      c.DomainName = "EXAMPLE";
      tx.table().lastAccess[i] = "31/12/26 10:00:00";
    }
    tx.counts().TotConnections = kSlotCount;
  });
}

// Nanoseconds per CountRequest with `threads` threads counting at once.
double CountNs(RequestMetrics& metrics, int threads) {
  std::vector<std::thread> pool;
  const auto start = Clock::now();
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&metrics] {
      for (int i = 0; i < kCountsPerThread; ++i) metrics.CountRequest(Command::NAME, "NAME");
    });
  for (std::thread& t : pool) t.join();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kCountsPerThread;
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 200;
  if (argc == 3 && std::string(argv[1]) == "--repeats") repeats = std::max(1, std::atoi(argv[2]));
  LogWithTime = true;  // the in-memory log only: no file is set
  for (int i = 0; i < kLogLines; ++i)
    SaveErr("StatusCost: log line " + std::to_string(i) + " of a plausible length, more or less");
  testsupport::NoDisplay display;
  RequestServer server(display);
  FillTable(server);
  StatusSources sources;
  sources.server = &server;
  sources.info.version = "v.1.0.0.1";
  sources.info.addresses = {"192.168.10.200"};
  const StatusSnapshot s = TakeSnapshot(sources);

  const std::string json = StatusJson(s, sources.info, SlotSelection::All);
  const std::string page = StatusPage(s, sources.info, SlotSelection::All, "0123456789abcdef");
  const std::string metrics = MetricsText(s, sources.info);
  std::printf("document         us_median   bytes\n");
  std::printf("status.json all  %9.1f %7zu\n",
              MedianUs(repeats, [&] { (void)StatusJson(s, sources.info, SlotSelection::All); }),
              json.size());
  std::printf(
      "page all         %9.1f %7zu\n",
      MedianUs(repeats,
               [&] { (void)StatusPage(s, sources.info, SlotSelection::All, "0123456789abcdef"); }),
      page.size());
  std::printf("metrics          %9.1f %7zu\n",
              MedianUs(repeats, [&] { (void)MetricsText(s, sources.info); }), metrics.size());
  std::printf("snapshot whole   %9.1f\n", MedianUs(repeats, [&] { (void)TakeSnapshot(sources); }));
  // What /metrics adds to its snapshot: the process's figures from the system.
  std::printf("process figures  %9.1f\n",
              MedianUs(repeats, [&] { (void)platform::sys::ReadProcessStats(); }));
  // The statements a snapshot runs under lockvars, on their own.
  std::printf("table copy       %9.2f\n", MedianUs(repeats, [&] {
                const ClientTable copy = server.clients.Snapshot().table;
                sink = sink + copy.slots[kSlotCount - 1].fold.size();
              }));
  std::printf("CountRequest ns: 1 thread %.1f, %d threads %.1f each\n", CountNs(server.metrics, 1),
              kCountThreads, CountNs(server.metrics, kCountThreads));
  return 0;
}
