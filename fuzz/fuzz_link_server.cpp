// The link server's line handling, fed through an in-memory connection: the greeting, then one
// execute call per line until the input ends or the server closes. An input line that begins
// with '#' gets that byte replaced by a fresh valid header, so that the fuzzer reaches the
// commands behind the header check as easily as the check itself.
// Checked: every call reads exactly one line and answers it with at most one line; a line the
// connection still carries afterwards got exactly one; every reply is headed; a line whose
// header fails gets "WC"; the status number replies show the number as it stands.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fake_connection.h"
#include "fuzz/fuzz_support.h"
#include "link/link_server.h"
#include "util/line_header.h"
#include "util/status_number.h"

namespace {

using fuzz::Require;
using fuzz::ValidHeader;

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = fuzz::ExpandHeaders(data, size);

  fuzz::FakeConnection c(input);
  LinkServer::TCPServerOvtConnect(c);
  Require(c.written.size() == 1 && ValidHeader(c.written[0]) && c.written[0].substr(12) == "0");

  for (int calls = 0; calls < 100000 && c.Connected(); ++calls) {
    const size_t readsBefore = c.reads;
    const size_t writtenBefore = c.written.size();
    LinkServer::TCPServerOvtExecute(c);
    Require(c.reads == readsBefore + 1);
    const size_t replies = c.written.size() - writtenBefore;
    Require(replies <= 1);
    if (c.Connected()) Require(replies == 1);
    if (replies == 0) continue;
    const std::string& out = c.written.back();
    Require(ValidHeader(out));
    const std::string payload = out.substr(12);
    if (!ValidHeader(c.lastLine) || c.lastLine.size() < 14) Require(payload == "WC");
    Require(payload == "WC" || payload == "?" || payload == "ok" || payload == "Ovt server ready" ||
            (AllDigits(payload) && payload == std::to_string(StatusNumber.load())));
  }
  Require(!c.Connected() || c.Exhausted());
  return 0;
}
