#pragma once
// What the request server tests share: a recording display, a loopback client that speaks
// requests, and a server started on a free loopback port.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/display.h"
#include "server/request_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire.h"
#include "util/log.h"

namespace servertest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testsupport::Code6;
using testsupport::Header;
using testsupport::Payload;

// Records every display change; safe from any thread, and lets a test wait for a condition.
class Recorder : public StatusDisplay {
 public:
  void ShowCommandWord(const std::string& word) override {
    Change([&] { words.push_back(word); });
  }
  void ShowStatusNumber(uint32_t value) override {
    Change([&] { statusNumbers.push_back(value); });
  }
  void ShowGridRow(int row, const GridCells& cells, int rowCount) override {
    Change([&] {
      rows[row] = cells;
      shownRows.push_back(row);
      maxRowCount = std::max(maxRowCount, rowCount);
    });
  }
  void BlankGridRow(int row) override {
    Change([&] { blanked.push_back(row); });
  }
  void ShowSummary(const std::string& text) override {
    Change([&] { summaries.push_back(text); });
  }
  void ShowTrayConnected(bool connected) override {
    Change([&] { tray.push_back(connected); });
  }

  // Waits until `pred` holds (checked under the recorder's lock), at most `limit`.
  bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, limit, pred);
  }
  template <class F>
  auto Read(F f) {
    std::lock_guard<std::mutex> lock(mu);
    return f();
  }

  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> words;
  std::vector<uint32_t> statusNumbers;
  std::map<int, GridCells> rows;
  std::vector<int> shownRows;
  int maxRowCount = 0;
  std::vector<int> blanked;
  std::vector<std::string> summaries;
  std::vector<bool> tray;

 private:
  template <class F>
  void Change(F f) {
    {
      std::lock_guard<std::mutex> lock(mu);
      f();
    }
    cv.notify_all();
  }
};

// A loopback client that speaks requests: a fresh header, the text and LF.
class Client : public testsupport::LineClient {
 public:
  using LineClient::LineClient;

  bool Send(const std::string& text) { return SendRaw(Header() + text + "\n"); }

  // The next line, "<timeout>" or "<closed>".
  std::string Line(std::chrono::milliseconds limit = 5s) {
    std::string line;
    switch (ReadLine(line, limit)) {
      case Read::Line:
        return line;
      case Read::Timeout:
        return "<timeout>";
      case Read::Closed:
        break;
    }
    return "<closed>";
  }
  // The payload of the next line, which must carry a valid header.
  std::string Headed(std::chrono::milliseconds limit = 5s) {
    std::string line = Line(limit);
    auto p = Payload(line);
    return p ? *p : "<no header: " + line + ">";
  }
  // Sends a request and returns the next line's payload (headed) or line (plain).
  std::string Ask(const std::string& text) {
    Send(text);
    return Headed();
  }
  std::string AskPlain(const std::string& text) {
    Send(text);
    return Line();
  }
};

// A test with a log of its own, without times, in a temporary folder of its own.
class LoggedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    LogWithTime = false;
    InitLogFile(dir_.File("Korvath.TXT"), "LOG-FILE Korvath");
  }
  bool Logged(const std::string& line) {
    auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  testsupport::TempDir dir_{"korvath-server"};
};

// A real request server on a free loopback port with a recording display, and a log.
class ServerTest : public LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    if (HasFatalFailure()) return;
    server_.hostLookup = [](const std::string&) { return std::string("host.test"); };
    server_.Start(0);
    ASSERT_TRUE(server_.Active());
    port_ = server_.Port();
  }
  void TearDown() override { server_.Stop(); }

  // A connected client that has read its greeting (the announced slot in `greeting`).
  std::unique_ptr<Client> Connect(std::string* greeting = nullptr) {
    auto c = std::make_unique<Client>(port_);
    EXPECT_TRUE(c->Ok());
    std::string g = c->Headed();
    if (greeting) *greeting = g;
    return c;
  }
  TCliente Slot(int i) {
    return server_.clients.With([i](TableTransaction& tx) { return tx.table().slots[i]; });
  }
  void SetSlot(int i, const TCliente& c) {
    server_.clients.With([&](TableTransaction& tx) { tx.table().slots[i] = c; });
  }
  std::vector<std::string> Log() { return LogLines(); }
  // Waits until `line` is in the log.
  bool WaitLogged(const std::string& line, std::chrono::milliseconds limit = 5s) {
    // The log has no notification; a short poll with a deadline is the bounded wait here.
    return testsupport::Eventually([&] { return Logged(line); }, limit);
  }

  Recorder display_;
  RequestServer server_{display_};
  uint16_t port_ = 0;
};

}  // namespace servertest
