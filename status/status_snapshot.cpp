#include "status/status_snapshot.h"

#include <utility>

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

StatusSnapshot TakeSnapshot(const StatusSources& sources, ProcessFigures process) {
  StatusSnapshot s;
  RequestServer& server = *sources.server;
  {
    RegistrySnapshot r = server.clients.Snapshot();
    s.table = std::move(r.table);
    s.totConnections = r.counts.TotConnections;
    s.totOvtConnections = r.counts.TotOVTConnections;
  }
  s.statusNumber = StatusNumber.load();
  s.commandWord = server.metrics.LastWord();
  s.listen = server.Listening();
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
  if (process == ProcessFigures::Read) s.process = platform::sys::ReadProcessStats();
  s.taken = std::chrono::system_clock::now();
  return s;
}
