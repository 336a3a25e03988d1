#pragma once
// One consistent picture of the server for the status view: one copy of the client table (the
// 37 slots with their LastAccess cells and the grid's row count) and the two user counters,
// taken under lockvars and nothing more, plus the values that need no lock (the status number,
// the last command word, whether and where the request server listens, the connection, request
// and refusal counters, the log's newest lines, what the process holds of the system).
// Everything the view renders is built from a snapshot, outside every lock.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/process_stats.h"
#include "server/client_table.h"
#include "server/listen_state.h"
#include "server/metrics.h"

class LinkServer;
class RequestServer;

// What the view shows that does not change while it runs; filled once at its start.
struct StatusInfo {
  std::string version;  // the caption's version text ("v.1.0.0.1")
  std::string domain;
  std::string user;
  // The machine's IPv4 addresses as the address list shows them, without the port.
  std::vector<std::string> addresses;
  std::chrono::system_clock::time_point startTime;
};

// Where a snapshot is taken from. The request server must outlive every snapshot taker.
struct StatusSources {
  RequestServer* server = nullptr;
  // The link server, for its open connections and refusals; none when there is no link server.
  const LinkServer* link = nullptr;
  StatusInfo info;
};

// The refusal counters of one TCP server.
struct RefusedCounts {
  uint64_t limit = 0;
  uint64_t filter = 0;
  uint64_t descriptors = 0;
};

struct StatusSnapshot {
  // Under lockvars.
  ClientTable table;
  int32_t totConnections = 0;
  int32_t totOvtConnections = 0;
  // Without a lock.
  uint32_t statusNumber = 0;
  std::string commandWord;
  ListenState listen;
  size_t requestConnections = 0;
  size_t linkConnections = 0;
  std::array<uint64_t, kCommandCount> requests{};
  uint64_t wrongCode = 0;
  RefusedCounts refused;      // by the request server
  RefusedCounts linkRefused;  // by the link server
  uint64_t logLinesWritten = 0;
  uint64_t logBytesWritten = 0;
  std::vector<std::string> log;         // the newest lines of the in-memory log, oldest first
  platform::sys::ProcessStats process;  // with ProcessFigures::Read only
  std::chrono::system_clock::time_point taken;
};

// The newest lines of the in-memory log a snapshot carries.
inline constexpr size_t kSnapshotLogLines = 50;

// Whether a snapshot asks the system for the process's figures. That takes some 15 µs (a walk of
// /proc/self/fd), five times the rest of a snapshot, and only the metrics show them; without,
// `process` stays empty.
enum class ProcessFigures { Leave, Read };

// Takes a snapshot; any thread. Holds lockvars only for the copy of the slots and counters.
StatusSnapshot TakeSnapshot(const StatusSources& sources,
                            ProcessFigures process = ProcessFigures::Leave);

// A slot is in use while its application text is set.
inline bool SlotUsed(const TCliente& c) {
  return !c.fold.empty();
}
