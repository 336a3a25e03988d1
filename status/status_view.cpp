/*
 * Answers HTTP requests for the status page, its JSON form, the metrics and a health probe.
 * Requests reach Handle through the lambda that the constructor gives the HTTP server, and Handle
 * narrows them step by step: peer, path, method, then the health answer. What is left takes one
 * snapshot, which is rendered in the form the path asks for. The helpers in the unnamed namespace
 * build the responses and the page's security policy.
 */
#include "status/status_view.h"

#include <random>
#include <string_view>
#include <utility>

#include "server/request_server.h"
#include "status/status_render.h"
#include "util/log.h"

namespace {

using platform::http::HttpRequest;
using platform::http::HttpResponse;

constexpr std::string_view kPagePath = "/";
constexpr std::string_view kJsonPath = "/status.json";
constexpr std::string_view kMetricsPath = "/metrics";
constexpr std::string_view kHealthPath = "/healthz";
constexpr std::string_view kAllowedMethods = "GET, HEAD";

// The page admits its own inline script and style (by the nonce) and a fetch of its own
// origin; nothing else, so a text that slipped past the escaping could still run nothing.
std::string PagePolicy(const std::string& nonce) {
  return "default-src 'none'; script-src 'nonce-" + nonce + "'; style-src 'nonce-" + nonce +
         "'; connect-src 'self'; img-src 'none'; base-uri 'none'; form-action 'none'; "
         "frame-ancestors 'none'";
}

// Made where it is used: a generator kept per thread would sit in every thread's storage,
// every connection thread's included.
std::string NewNonce() {
  // Two rounds of 16 hex digits give 32 characters. A round joins two draws into 64 bits and takes
  // the lowest four bits first, so a value ending in 0x2f adds "f2" first. The cast comes before
  // the shift because shifting a 32-bit value by 32 is undefined.
  std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string nonce;
  for (int i = 0; i < 2; ++i) {
    uint64_t v = (static_cast<uint64_t>(random()) << 32) | random();
    for (int k = 0; k < 16; ++k, v >>= 4) nonce += kHex[v & 0xf];
  }
  return nonce;
}

HttpResponse Text(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

HttpResponse Document(std::string contentType, std::string body) {
  HttpResponse r;
  r.contentType = std::move(contentType);
  r.body = std::move(body);
  // This assignment replaces the whole header list, so callers append their own headers after the
  // call.
  r.headers = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
  return r;
}

SlotSelection Selection(const HttpRequest& r) {
  const std::string* all = r.Query("all");
  // Just the exact value "1" selects all slots; a missing parameter, "?all=" or "?all=true" gives
  // the used ones.
  return all && *all == "1" ? SlotSelection::All : SlotSelection::Used;
}

}  // namespace

// The handler captures this, so the view must stay at its address while the server runs. http_ is
// declared last and is therefore built after the sources and the filter that Handle reads, and
// destroyed before them.
StatusView::StatusView(StatusSources sources, platform::tcp::AddressFilter allowFrom)
    : sources_(std::move(sources)),
      allowFrom_(std::move(allowFrom)),
      http_([this](const HttpRequest& r) { return Handle(r); },
            [](const std::string& line) { SaveErr(line); }) {}

StatusView::~StatusView() {
  Stop();
}

std::vector<std::string> StatusView::Start(const std::vector<std::string>& addresses, uint16_t port,
                                           platform::http::HttpLimits limits) {
  // Replaces any filter the caller put into the limits, so the HTTP layer and the check in Handle
  // apply the same one.
  limits.allowFrom = allowFrom_;
  return http_.Start(addresses, port, std::move(limits));
}

void StatusView::Stop() {
  http_.Stop();
}

HttpResponse StatusView::Handle(const HttpRequest& request) const {
  if (!allowFrom_.Allows(request.peer)) return Text(403, "Forbidden\n");
  const std::string_view path = request.path;
  const bool known =
      path == kPagePath || path == kJsonPath || path == kMetricsPath || path == kHealthPath;
  // The path is judged before the method: a POST to an unknown path gets 404, and a POST to
  // "/metrics" gets 405.
  if (!known) return Text(404, "Not found\n");
  if (request.method != "GET" && request.method != "HEAD") {
    HttpResponse r = Text(405, "Method not allowed: the status view is read-only\n");
    r.headers.emplace_back("Allow", kAllowedMethods);
    return r;
  }
  // Answered before the snapshot is taken, so a frequent probe costs no copy of the slots.
  if (path == kHealthPath) {
    const HealthAnswer health = HealthCheck(sources_.server->Listening());
    HttpResponse r = Document("text/plain; charset=utf-8", health.body);
    r.status = health.status;
    return r;
  }
  const StatusSnapshot snapshot =
      TakeSnapshot(sources_, path == kMetricsPath ? ProcessFigures::Read : ProcessFigures::Leave);
  const StatusInfo& info = sources_.info;
  if (path == kJsonPath)
    return Document("application/json", StatusJson(snapshot, info, Selection(request)));
  if (path == kMetricsPath)
    return Document("text/plain; version=0.0.4; charset=utf-8", MetricsText(snapshot, info));
  // The page and its policy header must carry the same nonce, or the browser refuses the page's
  // inline script and style.
  const std::string nonce = NewNonce();
  HttpResponse r =
      Document("text/html; charset=utf-8", StatusPage(snapshot, info, Selection(request), nonce));
  r.headers.emplace_back("Content-Security-Policy", PagePolicy(nonce));
  r.headers.emplace_back("X-Frame-Options", "DENY");
  return r;
}
