#pragma once
// The three documents of the status view, each built from one snapshot outside every lock:
// the JSON document (its schema is in docs/operations.md), the page and the metrics in the
// Prometheus text format. Every text that came from the network is escaped for its place.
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

// Whether the page and the JSON list `slot`, and the cells of its grid row.
bool SlotShown(const StatusSnapshot& s, int slot, SlotSelection rows);
GridCells SlotCells(const StatusSnapshot& s, int slot);
// UTC in the form 2026-12-31T10:20:30Z.
std::string IsoTime(std::chrono::system_clock::time_point t);

// The caption as the main window shows it.
std::string CaptionText(const StatusInfo& info);
// The address list as the main window shows it: each address with " :" and the port, or
// "NO IP" when the machine has none.
std::vector<std::string> AddressLines(const StatusInfo& info, uint16_t port);
