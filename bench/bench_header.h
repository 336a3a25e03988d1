#pragma once
// The protocol's line header as the bench makes and checks it, shared by the load generator and
// the line servers of both systems.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace bench {

// The header's mixing function, written here from the protocol's description so that the
// generator does not lean on the code it measures: h = FNV-1a over the six leading characters,
// code = h % 1000000 as six digits.
inline std::string Code6(std::string_view lead6) {
  uint32_t h = 2166136261u;
  for (char c : lead6) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  char out[8];
  std::snprintf(out, sizeof out, "%06u", h % 1000000u);
  return out;
}

// A header from a cheap per-thread generator: six digits 0..8 and their code.
inline std::string Header(uint64_t& rng) {
  std::string lead(6, '0');
  for (auto& ch : lead) {
    rng ^= rng << 13;
    rng ^= rng >> 7;
    rng ^= rng << 17;
    ch = static_cast<char>('0' + rng % 9);
  }
  return lead + Code6(lead);
}

// True when `line` starts with a valid header; `payload` gets what follows it.
inline bool SplitHeader(std::string_view line, std::string_view& payload) {
  if (line.size() < 12) return false;
  if (Code6(line.substr(0, 6)) != line.substr(6, 6)) return false;
  payload = line.substr(12);
  return true;
}

}  // namespace bench
