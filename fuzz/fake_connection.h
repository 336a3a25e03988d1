#pragma once
// A platform::tcp::Connection over a queue of lines, for feeding a server's handlers from a
// fuzz input without sockets. Reading follows the real framing: lines end at LF, a CR before
// the LF is dropped, bytes above 127 arrive as '?', a line beyond the length limit ends the
// connection, and the end of the input is the peer closing.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tcp/connection.h"

namespace fuzz {

class FakeConnection : public platform::tcp::Connection {
 public:
  // Splits `input` into lines at LF; a last piece without LF counts as a line too (the peer
  // sent it and closed).
  explicit FakeConnection(std::string_view input) {
    size_t start = 0;
    while (start < input.size()) {
      size_t lf = input.find('\n', start);
      if (lf == std::string_view::npos) lf = input.size();
      lines_.emplace_back(input.substr(start, lf - start));
      start = lf + 1;
    }
  }

  bool ReadLine(std::string& line) override {
    line.clear();
    ++reads;
    if (closed_ || lines_.empty()) {
      closed_ = true;
      return false;
    }
    std::string l = std::move(lines_.front());
    lines_.pop_front();
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.size() > platform::tcp::kMaxLineLength) {
      closed_ = true;
      return false;
    }
    for (auto& ch : l)
      if (static_cast<unsigned char>(ch) > 127) ch = '?';
    line = std::move(l);
    lastLine = line;
    return true;
  }
  bool WriteLine(std::string_view line) override {
    if (closed_) return false;
    std::string l(line);
    for (auto& ch : l)
      if (static_cast<unsigned char>(ch) > 127) ch = '?';
    written.push_back(std::move(l));
    return true;
  }
  void Close() override { closed_ = true; }
  bool Connected() const override { return !closed_; }
  std::string PeerIP() const override { return "127.0.0.1"; }

  bool Exhausted() const { return lines_.empty(); }

  std::vector<std::string> written;
  size_t reads = 0;
  std::string lastLine;  // the latest line handed out, as the handler received it

 private:
  std::deque<std::string> lines_;
  bool closed_ = false;
};

}  // namespace fuzz
