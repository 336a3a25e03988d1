// CheckLineHeader and HeaderCode on arbitrary lines, checked against the header's definition:
// a line of twelve or more characters always loses exactly its first twelve, and passes exactly
// when characters 7 to 12 are the code of characters 1 to 6.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "util/line_header.h"

namespace {

// The mixing function written out again from its definition, as an oracle.
std::string Oracle(std::string_view lead6) {
  uint32_t h = 2166136261u;
  for (char c : lead6) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  std::string s = std::to_string(h % 1000000u);
  return std::string(6 - s.size(), '0') + s;
}

using fuzz::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  std::string line = input;
  const bool ok = CheckLineHeader(line);
  if (input.size() < 12) {
    Require(!ok && line == input);
  } else {
    Require(line == input.substr(12));
    Require(ok == (Oracle(input.substr(0, 6)) == input.substr(6, 6)));
    Require(HeaderCode(input.substr(0, 6)) == Oracle(input.substr(0, 6)));
  }

  // A fresh header in front of any payload passes and leaves the payload as it was.
  const std::string header = MakeLineHeader();
  Require(header.size() == 12);
  for (size_t i = 0; i < 6; ++i) Require(header[i] >= '0' && header[i] <= '8');
  std::string headed = header + input;
  Require(CheckLineHeader(headed) && headed == input);
  return 0;
}
