#include "status/status_snapshot.h"

#include <mutex>

#include "link/link_server.h"
#include "platform/tcp/tcp_server.h"
#include "server/request_server.h"
#include "util/log.h"
#include "util/status_number.h"

namespace {

RefusedCounts Refused(const platform::tcp::TcpServerStats& stats) {
  RefusedCounts r;
  r.limit = stats.refusedLimit.load(std::memory_order_relaxed);
  r.filter = stats.refusedFilter.load(std::memory_order_relaxed);
  r.descriptors = stats.refusedDescriptors.load(std::memory_order_relaxed);
  return r;
}

}  // namespace

StatusSnapshot TakeSnapshot(const StatusSources& sources) {
  StatusSnapshot s;
  RequestServer& server = *sources.server;
  {
    std::lock_guard<std::mutex> lock(server.lockvars);
    s.table = server.table;
    s.totConnections = server.TotConnections;
    s.totOvtConnections = server.TotOVTConnections;
  }
  s.statusNumber = StatusNumber.load();
  s.commandWord = server.metrics.LastWord();
  s.port = server.Port();
  s.listening = server.Active();
  s.requestConnections = server.ConnectionCount();
  for (size_t i = 0; i < kCommandCount; ++i)
    s.requests[i] = server.metrics.Requests(static_cast<Command>(i));
  s.wrongCode = server.metrics.WrongCodeReplies();
  if (const platform::tcp::TcpServerStats* stats = server.Stats()) s.refused = Refused(*stats);
  if (sources.link) {
    s.linkConnections = sources.link->ConnectionCount();
    s.linkRefused = Refused(sources.link->Stats());
  }
  s.logLinesWritten = LogLinesWritten();
  s.logBytesWritten = LogBytesWritten();
  s.log = LogNewestLines(kSnapshotLogLines);
  s.taken = std::chrono::system_clock::now();
  return s;
}
