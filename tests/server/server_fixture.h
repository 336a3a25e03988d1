#pragma once
// What the request server tests share: a recording display, a raw loopback client, an
// independent header code, and a server started on a free loopback port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "server/display.h"
#include "server/request_server.h"
#include "util/log.h"

namespace servertest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The header code computed here on its own, so that the tests check the server's headers
// rather than trusting the code under test.
inline std::string Code6(const std::string& lead) {
  uint32_t h = 2166136261u;
  for (unsigned char b : lead.substr(0, 6)) h = (h ^ b) * 16777619u;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06u", h % 1000000u);
  return buf;
}

inline std::string Header() {
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::string lead;
  for (int i = 0; i < 6; ++i) lead += static_cast<char>('0' + rng() % 9);
  return lead + Code6(lead);
}

// The payload of a headed reply line, or nothing when the line carries no valid header.
inline std::optional<std::string> Payload(const std::string& line) {
  if (line.size() < 12 || Code6(line.substr(0, 6)) != line.substr(6, 6)) return std::nullopt;
  return line.substr(12);
}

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

// A plain loopback client on a raw socket.
class Client {
 public:
  enum class Read { Line, Timeout, Closed };

  explicit Client(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool Ok() const { return fd_ >= 0; }

  bool SendRaw(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // A request: a fresh header, the text, LF.
  bool Send(const std::string& text) { return SendRaw(Header() + text + "\n"); }

  // One line without its CR LF.
  Read ReadLine(std::string& line, std::chrono::milliseconds limit = 5s) {
    auto deadline = Clock::now() + limit;
    for (;;) {
      size_t lf = buf_.find('\n');
      if (lf != std::string::npos) {
        line = buf_.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        buf_.erase(0, lf + 1);
        return Read::Line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return Read::Timeout;
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r == 0) return Read::Timeout;
      if (r < 0) return Read::Closed;
      char chunk[4096];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return Read::Closed;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }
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
  // True when the peer closes the connection within `limit`, discarding lines meanwhile.
  bool ClosedWithin(std::chrono::milliseconds limit = 5s) {
    auto deadline = Clock::now() + limit;
    std::string line;
    while (Clock::now() < deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (ReadLine(line, left) == Read::Closed) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  std::string buf_;
};

inline std::string TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "korvath-server-XXXXXX").string();
  char* dir = ::mkdtemp(tmpl.data());
  return dir ? std::string(dir) : std::string();
}

// A real request server on a free loopback port with a recording display, and a log in a
// temporary folder of its own.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempDir();
    ASSERT_FALSE(dir_.empty());
    LogWithTime = false;
    InitLogFile(dir_ + "/Korvath.TXT", "LOG-FILE Korvath");
    server_.hostLookup = [](const std::string&) { return std::string("host.test"); };
    server_.Start(0);
    ASSERT_TRUE(server_.Active());
    port_ = server_.Port();
  }
  void TearDown() override {
    server_.Stop();
    std::filesystem::remove_all(dir_);
  }

  // A connected client that has read its greeting (the announced slot in `greeting`).
  std::unique_ptr<Client> Connect(std::string* greeting = nullptr) {
    auto c = std::make_unique<Client>(port_);
    EXPECT_TRUE(c->Ok());
    std::string g = c->Headed();
    if (greeting) *greeting = g;
    return c;
  }
  TCliente Slot(int i) {
    std::lock_guard<std::mutex> lock(server_.lockvars);
    return server_.table.slots[i];
  }
  void SetSlot(int i, const TCliente& c) {
    std::lock_guard<std::mutex> lock(server_.lockvars);
    server_.table.slots[i] = c;
  }
  std::vector<std::string> Log() { return LogLines(); }
  bool Logged(const std::string& line) {
    auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Waits until `line` is in the log.
  bool WaitLogged(const std::string& line, std::chrono::milliseconds limit = 5s) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (Logged(line)) return true;
      // The log has no notification; a short poll with a deadline is the bounded wait here.
      std::this_thread::sleep_for(5ms);
    }
    return Logged(line);
  }

  Recorder display_;
  RequestServer server_{display_};
  std::string dir_;
  uint16_t port_ = 0;
};

}  // namespace servertest
