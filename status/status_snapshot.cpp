#include "status/status_snapshot.h"

#include <mutex>

#include "platform/tcp/tcp_server.h"
#include "server/request_server.h"
#include "util/log.h"
#include "util/status_number.h"

StatusSnapshot TakeSnapshot(const StatusSources& sources) {
  StatusSnapshot s;
  RequestServer& server = *sources.server;
  {
    std::lock_guard<std::mutex> lock(server.lockvars);
    s.slots = server.table.slots;
    s.lastAccess = server.table.lastAccess;
    s.gridRowCount = server.table.gridRowCount;
    s.totConnections = server.TotConnections;
    s.totOvtConnections = server.TotOVTConnections;
  }
  s.statusNumber = StatusNumber.load();
  s.commandWord = server.metrics.LastWord();
  s.port = server.Port();
  s.listening = server.Active();
  s.requestConnections = server.ConnectionCount();
  s.linkConnections = sources.linkConnections ? sources.linkConnections() : 0;
  for (size_t i = 0; i < kCommandCount; ++i)
    s.requests[i] = server.metrics.Requests(static_cast<Command>(i));
  s.wrongCode = server.metrics.WrongCodeReplies();
  if (const platform::tcp::TcpServerStats* stats = server.Stats()) {
    s.refused.limit = stats->refusedLimit.load(std::memory_order_relaxed);
    s.refused.filter = stats->refusedFilter.load(std::memory_order_relaxed);
    s.refused.descriptors = stats->refusedDescriptors.load(std::memory_order_relaxed);
  }
  s.logLinesWritten = LogLinesWritten();
  s.logBytesWritten = LogBytesWritten();
  s.log = LogNewestLines(kSnapshotLogLines);
  s.taken = std::chrono::system_clock::now();
  return s;
}
