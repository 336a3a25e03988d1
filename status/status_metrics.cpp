// The metrics document in the Prometheus text format (version 0.0.4).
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

}  // namespace

std::string MetricsText(const StatusSnapshot& s, const StatusInfo& info) {
  Metrics m;
  m.Family("korvath_open_connections", "gauge", "Connections open now, by server.");
  m.Sample("korvath_open_connections", Label("server", "request"), s.requestConnections);
  m.Sample("korvath_open_connections", Label("server", "link"), s.linkConnections);

  m.Family("korvath_registered_slots", "gauge", "Slots of the client table in use.");
  size_t used = 0;
  for (const TCliente& c : s.table.slots) used += SlotUsed(c) ? 1 : 0;
  m.Sample("korvath_registered_slots", "", used);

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
  return m.Take();
}
