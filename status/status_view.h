#pragma once
// The status view: a read-only HTTP view of the registry for an operator without a screen.
//
//   GET /             the page: what the main window shows, following changes live
//   GET /status.json  the same as a JSON document (docs/operations.md has its schema)
//   GET /metrics      counters in the Prometheus text format
//   GET /healthz      200 "ok" while the request server listens, else 503 and why
//
// `?all=1` on the first two lists all 37 slots instead of the used ones. No URL changes
// anything: another method on these paths is answered 405, any other path 404. A peer the
// AllowFrom filter does not admit is closed by the HTTP layer before a byte is read (and
// answered 403 should it reach Handle). HEAD is answered like GET without the body.
//
// Requests are served on the HTTP layer's thread. Each takes one snapshot (lockvars
// held only for the copy of the slots and counters) and builds its document outside every lock.
// The request server given in the sources must outlive the view.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/http/http_server.h"
#include "platform/tcp/address_filter.h"
#include "status/status_snapshot.h"

class StatusView {
 public:
  StatusView(StatusSources sources, platform::tcp::AddressFilter allowFrom);
  ~StatusView();  // Stop()
  StatusView(const StatusView&) = delete;
  StatusView& operator=(const StatusView&) = delete;

  // Listens on `port` of each address (numeric; see platform::http::HttpServer::Start) under
  // `limits`, whose AllowFrom is the view's. Returns the addresses listened on; throws
  // platform::http::HttpError when none.
  std::vector<std::string> Start(const std::vector<std::string>& addresses, uint16_t port,
                                 platform::http::HttpLimits limits = {});
  void Stop();

  // Answers one request; any thread, several at once.
  platform::http::HttpResponse Handle(const platform::http::HttpRequest& request) const;

 private:
  StatusSources sources_;
  platform::tcp::AddressFilter allowFrom_;
  platform::http::HttpServer http_;
};
