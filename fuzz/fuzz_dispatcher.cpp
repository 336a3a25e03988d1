// The request dispatcher fed through an in-memory connection against a live client table: the
// connect handler, one execute call per line until the input ends or the server closes, then
// the disconnect handler. An input line that begins with '#' gets that byte replaced by a fresh
// valid header, so that the fuzzer gets past the header check at will.
// Checked after every request: the table keeps its 37 slots with names and addresses of at most
// 32 characters, the grid row count stays within 2..38 and never shrinks, no row beyond slot 36
// is shown, every reply is "OK", "Wrong code" or a headed line, a line with a bad header gets
// exactly "Wrong code" and keeps the connection, and MESG always ends with "U-1".
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fake_connection.h"
#include "fuzz/fuzz_support.h"
#include "server/request_server.h"
#include "util/line_header.h"

namespace {

using fuzz::Require;
using fuzz::ValidHeader;

// Checks every display change against the grid's bounds as it arrives.
class CheckingDisplay : public StatusDisplay {
 public:
  void ShowCommandWord(const std::string& word) override { Require(word.size() == 4); }
  void ShowStatusNumber(uint32_t) override {}
  void ShowGridRow(int row, const GridCells&, int rowCount) override {
    Require(row >= 1 && row <= kSlotCount && rowCount >= row + 1 && rowCount <= kSlotCount + 1);
  }
  void BlankGridRow(int row) override { Require(row >= 1 && row <= kSlotCount); }
  void ShowSummary(const std::string&) override {}
  void ShowTrayConnected(bool) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = fuzz::ExpandHeaders(data, size);

  CheckingDisplay display;
  RequestServer server(display);
  server.hostLookup = [](const std::string&) { return std::string("fuzzhost"); };
  fuzz::FakeConnection c(input);
  server.IdTCPServer1Connect(c);
  Require(c.written.size() == 1 && ValidHeader(c.written[0]) && c.written[0].substr(12) == "0");

  int rows = server.clients.Snapshot().table.gridRowCount;
  for (int calls = 0; calls < 100000 && c.Connected(); ++calls) {
    const size_t readsBefore = c.reads;
    const size_t writtenBefore = c.written.size();
    server.IdTCPServer1Execute(c);
    Require(c.reads == readsBefore + 1);
    {
      const ClientTable table = server.clients.Snapshot().table;
      Require(table.gridRowCount >= rows && table.gridRowCount <= kSlotCount + 1);
      rows = table.gridRowCount;
      for (const TCliente& s : table.slots) Require(s.IdPcApp.size() <= 32 && s.IP.size() <= 32);
    }
    for (size_t i = writtenBefore; i < c.written.size(); ++i) {
      const std::string& out = c.written[i];
      Require(out == "OK" || out == "Wrong code" || ValidHeader(out));
    }
    if (c.lastLine.empty() && !c.Connected()) continue;  // the input ended
    std::string payload = c.lastLine;
    const bool headerOk = CheckLineHeader(payload);
    if (!headerOk || payload.size() < 4) {
      Require(c.written.size() == writtenBefore + 1 && c.written.back() == "Wrong code");
      Require(c.Connected());
    } else if (payload.compare(0, 4, "NAME") == 0) {
      Require(c.written.size() == writtenBefore + 1 &&
              c.written.back().substr(12) == "The server is active");
    } else if (payload.compare(0, 4, "MESG") == 0 && c.Connected()) {
      Require(c.written.size() > writtenBefore && c.written.back().substr(12) == "U-1");
    }
    c.lastLine.clear();
  }
  server.IdTCPServer1Disconnect(c);
  return 0;
}
