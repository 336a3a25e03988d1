#pragma once
// The connections that the listener closes unserved: over the connection limit, not admitted by
// AllowFrom, or taken off the queue for want of a free descriptor. Each is counted in
// TcpServerStats before the peer can see the close and reported by RefusalReport at most once a
// second. One descriptor is kept in reserve (io::DescriptorReserve), so that when accept() finds
// none free a waiting connection can still be taken off the queue and closed, and a report line
// still reaches the log's file: the reserve is given up for the moment of either.
//
// The listener's thread only (and the thread that starts the server, before the listener runs
// and after it has ended). `log` must be safe to call there and must not throw. Nothing throws
// but std::bad_alloc.
#include <cstddef>
#include <functional>
#include <string>

#include "platform/tcp/accept_errors.h"
#include "platform/tcp/refusal_report.h"
#include "platform/tcp/socket_io.h"
#include "platform/tcp/tcp_server.h"

namespace platform::tcp::detail {

class Refusals {
 public:
  Refusals(TcpServerStats& stats, std::function<void(const std::string&)> log);

  // The connection limit the reports name: the one in force since the last Start.
  void SetLimit(size_t limit) { limit_ = limit; }
  // Takes the reserve when it is not held (and the system has one); gives it up.
  void KeepReserve() { reserve_.Keep(); }
  void ReleaseReserve() { reserve_.Release(); }

  // Closes `s` unserved (kLimit or kFilter).
  void Refuse(io::Socket s, RefusalReport::Reason reason);
  // accept() found no free descriptor (it says so even when no connection waits): gives up the
  // reserve, takes the waiting connection off the queue, closes it and takes the reserve again.
  // What the accept loop does next: kRetry when a connection was refused, kStop when none
  // waited, kBackOff when even that found no descriptor (no reserve, or another thread took the
  // freed one first).
  AcceptAction RefuseForWantOfDescriptors(io::Socket listener);
  // Logs the refusals when a report is due; with `last`, whatever is not reported yet.
  void Report(bool last = false);

 private:
  // Counts a refusal of `s` and closes it.
  void Close(io::Socket s, RefusalReport::Reason reason);

  TcpServerStats& stats_;
  const std::function<void(const std::string&)> log_;
  size_t limit_ = 0;
  io::DescriptorReserve reserve_;
  RefusalReport report_;
};

}  // namespace platform::tcp::detail
