#pragma once
// What the request handlers show. Connection threads call it with copies of the values; the
// main window implements it by posting them to the UI thread (it must never block), tests
// implement it with a recorder.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

// The cells of one client row of the grid, one per column.
using GridCells = std::array<std::string, 7>;
inline constexpr int kGridColumns = static_cast<int>(std::tuple_size_v<GridCells>);
// The headings of the client grid's columns, in the order of GridCells.
inline constexpr std::array<std::string_view, kGridColumns> kGridHeadings = {
    "Application", "IdApp", "kind", "ip", "HostName", "DomainName", "LastAccess"};

class StatusDisplay {
 public:
  virtual ~StatusDisplay() = default;
  // Label1: the command word of the latest request whose header was accepted.
  virtual void ShowCommandWord(const std::string& word) = 0;
  // Label5: the status number set by stou.
  virtual void ShowStatusNumber(uint32_t value) = 0;
  // Grid row `row` (slot + 1) gets `cells`; the grid must then have at least `rowCount` rows.
  virtual void ShowGridRow(int row, const GridCells& cells, int rowCount) = 0;
  // Every cell of grid row `row` becomes a single blank.
  virtual void BlankGridRow(int row) = 0;
  // Label2: the connection summary.
  virtual void ShowSummary(const std::string& text) = 0;
  // The tray picture: connected (true) or idle.
  virtual void ShowTrayConnected(bool connected) = 0;
};
