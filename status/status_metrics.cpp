// The metrics document in the Prometheus text format (version 0.0.4). Besides Korvath's own
// families it carries the process families every Prometheus client library exports under the
// same names, so that the usual dashboards and alerts apply.
#include <array>
#include <cstdio>
#include <string_view>

#include "server/request_ops.h"
#include "status/escape.h"
#include "status/status_render.h"

namespace {

class Metrics {
 public:
  // A metric's HELP and TYPE lines, once before its samples.
  void Family(std::string_view name, std::string_view type, std::string_view help) {
    out_ += "# HELP " + std::string(name) + " " + std::string(help) + "\n";
    out_ += "# TYPE " + std::string(name) + " " + std::string(type) + "\n";
  }
  void Sample(std::string_view name, std::string_view labels, uint64_t value) {
    out_ += std::string(name);
    if (!labels.empty()) out_ += "{" + std::string(labels) + "}";
    out_ += " " + std::to_string(value) + "\n";
  }
  // A sample with a fraction, to the millisecond.
  void RealSample(std::string_view name, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    out_ += std::string(name) + " " + text + "\n";
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

std::string Label(std::string_view name, std::string_view value) {
  return std::string(name) + "=" + MetricLabel(value);
}

void RefusedSamples(Metrics& m, std::string_view server, const RefusedCounts& r) {
  const std::string s = Label("server", server) + ",";
  m.Sample("korvath_refused_connections_total", s + Label("cause", "limit"), r.limit);
  m.Sample("korvath_refused_connections_total", s + Label("cause", "filter"), r.filter);
  m.Sample("korvath_refused_connections_total", s + Label("cause", "descriptors"), r.descriptors);
}

// A slot of each of these kinds shows as main, user and local; each kind is sampled even at 0,
// so that its series does not vanish while no slot has it.
constexpr std::array<int8_t, 3> kKindsOfTipo = {1, 0, -1};

void SlotSamples(Metrics& m, const StatusSnapshot& s) {
  m.Family("korvath_slots", "gauge", "Slots of the client table, used or free.");
  m.Sample("korvath_slots", "", kSlotCount);

  m.Family("korvath_registered_slots", "gauge", "Slots of the client table in use.");
  uint64_t used = 0;
  for (const TCliente& c : s.table.slots) used += SlotUsed(c) ? 1u : 0u;
  m.Sample("korvath_registered_slots", "", used);

  m.Family("korvath_registered_slots_by_kind", "gauge",
           "Slots of the client table in use, by the kind the grid shows.");
  for (const int8_t tipo : kKindsOfTipo) {
    const std::string kind = KindText(tipo);
    uint64_t n = 0;
    for (const TCliente& c : s.table.slots) n += SlotUsed(c) && KindText(c.tipo) == kind ? 1u : 0u;
    m.Sample("korvath_registered_slots_by_kind", Label("kind", kind), n);
  }
}

// A figure the system did not give is left out rather than shown as 0.
void ProcessSamples(Metrics& m, const platform::sys::ProcessStats& p) {
  if (p.openDescriptors) {
    m.Family("process_open_fds", "gauge", "Open file descriptors (handles on Windows).");
    m.Sample("process_open_fds", "", *p.openDescriptors);
  }
  if (p.residentBytes) {
    m.Family("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
    m.Sample("process_resident_memory_bytes", "", *p.residentBytes);
  }
  if (p.startTimeSeconds) {
    m.Family("process_start_time_seconds", "gauge",
             "Start time of the process since unix epoch in seconds.");
    m.RealSample("process_start_time_seconds", *p.startTimeSeconds);
  }
}

}  // namespace

std::string MetricsText(const StatusSnapshot& s, const StatusInfo& info) {
  Metrics m;
  m.Family("korvath_open_connections", "gauge", "Connections open now, by server.");
  m.Sample("korvath_open_connections", Label("server", "request"), s.requestConnections);
  m.Sample("korvath_open_connections", Label("server", "link"), s.linkConnections);

  m.Family("korvath_build_info", "gauge", "Always 1; the version of the running build.");
  m.Sample("korvath_build_info", Label("version", BuildVersion(info)), 1);

  m.Family("korvath_listening", "gauge",
           "1 while the request server listens on its port, else 0 (see /healthz for why).");
  m.Sample("korvath_listening", "", s.listen.listening ? 1 : 0);

  SlotSamples(m, s);

  m.Family("korvath_requests_total", "counter",
           "Requests with a valid line header, by command word (other: no command word).");
  for (size_t i = 0; i < kCommandCount; ++i) {
    const std::string_view name = CommandName(static_cast<Command>(i));
    m.Sample("korvath_requests_total", Label("word", name.empty() ? "other" : name), s.requests[i]);
  }

  m.Family("korvath_wrong_code_replies_total", "counter", "Requests answered \"Wrong code\".");
  m.Sample("korvath_wrong_code_replies_total", "", s.wrongCode);

  m.Family("korvath_refused_connections_total", "counter",
           "Connections refused, by server and cause.");
  RefusedSamples(m, "request", s.refused);
  RefusedSamples(m, "link", s.linkRefused);

  m.Family("korvath_log_lines_written_total", "counter", "Lines written to the log file.");
  m.Sample("korvath_log_lines_written_total", "", s.logLinesWritten);
  m.Family("korvath_log_bytes_written_total", "counter", "Bytes written to the log file.");
  m.Sample("korvath_log_bytes_written_total", "", s.logBytesWritten);

  m.Family("korvath_status_number", "gauge", "The status number set by stou.");
  m.Sample("korvath_status_number", "", s.statusNumber);
  m.Family("korvath_start_time_seconds", "gauge", "Start of the process, in Unix seconds.");
  m.Sample("korvath_start_time_seconds", "",
           static_cast<uint64_t>(
               std::chrono::duration_cast<std::chrono::seconds>(info.startTime.time_since_epoch())
                   .count()));
  ProcessSamples(m, s.process);
  return m.Take();
}
