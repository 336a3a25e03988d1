#include "platform/tcp/line_framing.h"

#include <algorithm>
#include <cstring>

namespace platform::tcp::detail {

std::string WireLine(std::string_view line) {
  std::string out;
  out.reserve(line.size() + 2);
  for (char c : line) out.push_back(ToSevenBit(c));
  out += "\r\n";
  return out;
}

char* LineAssembler::Reserve(size_t n) {
  if (start_ > 0 && (start_ == end_ || start_ >= buf_.size() / 2)) {
    // Move the unread rest to the front so that the buffer does not grow with every line.
    std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (buf_.size() < end_ + n) buf_.resize(end_ + n);
  return buf_.data() + end_;
}

void LineAssembler::Commit(size_t count) {
  end_ = std::min(end_ + count, buf_.size());
}

LineAssembler::Result LineAssembler::Next(std::string& line, size_t maxLength) {
  const char* begin = buf_.data() + start_;
  const size_t pending = end_ - start_;
  const void* lf = std::memchr(begin + scanned_, '\n', pending - scanned_);
  if (lf == nullptr) {
    scanned_ = pending;
    // One byte of slack: a CR that may still be followed by the LF does not count.
    return pending > maxLength + 1 ? Result::kTooLong : Result::kNeedMore;
  }
  size_t length = static_cast<size_t>(static_cast<const char*>(lf) - begin);
  const size_t consumed = length + 1;
  if (length > 0 && begin[length - 1] == '\r') --length;
  if (length > maxLength) return Result::kTooLong;
  line.assign(begin, length);
  std::transform(line.begin(), line.end(), line.begin(), ToSevenBit);
  start_ += consumed;
  scanned_ = 0;
  return Result::kLine;
}

}  // namespace platform::tcp::detail
