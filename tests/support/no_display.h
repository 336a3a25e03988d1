#pragma once
// A status display that shows nothing, for tests that run the request server but look only at
// the wire.
#include <cstdint>
#include <string>

#include "server/display.h"

namespace testsupport {

class NoDisplay : public StatusDisplay {
 public:
  void ShowCommandWord(const std::string&) override {}
  void ShowStatusNumber(uint32_t) override {}
  void ShowGridRow(int, const GridCells&, int) override {}
  void BlankGridRow(int) override {}
  void ShowSummary(const std::string&) override {}
  void ShowTrayConnected(bool) override {}
};

}  // namespace testsupport
