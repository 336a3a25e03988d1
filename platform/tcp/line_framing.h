#pragma once
// Line framing shared by the server's connections and the client: received bytes are collected
// and handed out as lines up to LF; outgoing lines get CR LF. Both directions carry 7-bit text.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform::tcp::detail {

// A byte above 127 travels as '?'.
inline char ToSevenBit(char c) {
  return static_cast<unsigned char>(c) > 127 ? '?' : c;
}

// `line` folded to 7 bits, followed by CR LF, ready for one send.
std::string WireLine(std::string_view line);

class LineAssembler {
 public:
  enum class Result { kLine, kNeedMore, kTooLong };

  // Room for at least `n` more received bytes; write them there, then call Commit(count).
  char* Reserve(size_t n);
  void Commit(size_t count);

  // Takes the next complete line (LF removed, a CR just before it removed, bytes above 127 as
  // '?'). kNeedMore: no complete line yet, what arrived is kept. kTooLong: the line being
  // received already exceeds `maxLength` characters.
  Result Next(std::string& line, size_t maxLength);

  // Bytes received but not yet handed out.
  size_t Pending() const { return end_ - start_; }
  // Whether a Reserve has made the buffer (it is kept from then on).
  bool HasBuffer() const { return !buf_.empty(); }

 private:
  std::string buf_;
  size_t start_ = 0;    // first byte not yet handed out
  size_t scanned_ = 0;  // bytes from start_ already known to hold no LF
  size_t end_ = 0;      // end of the received bytes in buf_
};

}  // namespace platform::tcp::detail
