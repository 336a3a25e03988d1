#pragma once
// The documents of the status view, each built outside every lock: from one snapshot the JSON
// document (its schema is in docs/operations.md), the page and the metrics in the Prometheus
// text format; from the request server's listening state alone the health check's answer.
// Every text that came from the network is escaped for its place.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "status/status_snapshot.h"

// Which grid rows the page and the JSON list: the slots in use, or all 37.
enum class SlotSelection { Used, All };

std::string StatusJson(const StatusSnapshot& s, const StatusInfo& info, SlotSelection rows);
// The page, its inline script and style carrying `nonce` (the page's Content-Security-Policy
// admits only those). It shows the snapshot as it is and follows changes by polling the JSON
// document once a second.
std::string StatusPage(const StatusSnapshot& s, const StatusInfo& info, SlotSelection rows,
                       const std::string& nonce);
std::string MetricsText(const StatusSnapshot& s, const StatusInfo& info);

// The health check: 200 "ok" while the request server listens, else 503 with ListenText.
struct HealthAnswer {
  int status = 0;
  std::string body;  // one line of plain text
};
HealthAnswer HealthCheck(const ListenState& listen);
// "listening on port 7000", or "not listening on port 7000 (" and the reason ")".
std::string ListenText(const ListenState& listen);

// Whether the page and the JSON list `slot`, and the cells of its grid row.
bool SlotShown(const StatusSnapshot& s, int slot, SlotSelection rows);
GridCells SlotCells(const StatusSnapshot& s, int slot);
// UTC in the form 2026-12-31T10:20:30Z.
std::string IsoTime(std::chrono::system_clock::time_point t);
// The local time with its offset from UTC, to the second: 2026-12-31T11:20:30+01:00.
std::string IsoLocalTime(std::chrono::system_clock::time_point t);
// The version for the build_info metric: the caption's version text without its "v.".
std::string BuildVersion(const StatusInfo& info);

// The caption as the main window shows it.
std::string CaptionText(const StatusInfo& info);
// The address list as the main window shows it: each address with " :" and the port, or
// "NO IP" when the machine has none.
std::vector<std::string> AddressLines(const StatusInfo& info, uint16_t port);
