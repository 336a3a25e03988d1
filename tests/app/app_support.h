#pragma once
// What the application tests share: a loopback client that greets and sends headed requests
// with the longer deadline of a starting program, a port held as another program would hold
// it, and waiting on a condition while the UI queue drains.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/application.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire.h"

namespace apptest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds kDeadline{10000};

using testsupport::FreePort;
using testsupport::Header;
using testsupport::Payload;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Holds a listener on every IPv4 address of a port, as another program would.
class PortBlocker : public testsupport::Listener {
 public:
  PortBlocker() : Listener("0.0.0.0") {}
};

// A loopback client speaking raw lines.
class Client : public testsupport::LineClient {
 public:
  // One line without its CR LF; nothing when the peer closed or the deadline passed.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = kDeadline) {
    return LineClient::ReadLine(timeout);
  }
  // True when the server closed the connection within the deadline.
  bool WaitClosed(std::chrono::milliseconds timeout = kDeadline) {
    return LineClient::WaitClosed(timeout);
  }
  // Connects and reads the greeting: the slot number it announces, or nothing.
  std::optional<int> ConnectAndGreet(uint16_t port) {
    if (!Connect(port)) return std::nullopt;
    const std::optional<std::string> line = ReadLine();
    if (!line) return std::nullopt;
    const std::optional<std::string> slot = Payload(*line);
    if (!slot || slot->empty()) return std::nullopt;
    return std::atoi(slot->c_str());
  }
  // A headed request and its first reply line.
  std::optional<std::string> Request(const std::string& text) {
    if (!SendLine(Header() + text)) return std::nullopt;
    return ReadLine();
  }
};

// The headless backend behind a backend of the test's own, which overrides what it watches or
// pretends.
class ForwardingBackend : public ui::Backend {
 public:
  std::string Name() const override { return inner_->Name(); }
  bool Supports(ui::Capability c) const override { return inner_->Supports(c); }
  void CreateWindow(ui::Form& f) override { inner_->CreateWindow(f); }
  void DestroyWindow(ui::Form& f) override { inner_->DestroyWindow(f); }
  void MessageBox(const std::string& t, const std::string& c, ui::MessageKind k) override {
    inner_->MessageBox(t, c, k);
  }
  ui::ScreenSize Screen() const override { return inner_->Screen(); }
  void SetCursor(ui::Cursor c) override { inner_->SetCursor(c); }
  void RunLoop() override { inner_->RunLoop(); }
  void Quit() override { inner_->Quit(); }
  void Wake() override { inner_->Wake(); }
  void ProcessEvents() override { inner_->ProcessEvents(); }
  void TimersChanged() override { inner_->TimersChanged(); }
  bool RecordsMessageBoxes() const override { return inner_->RecordsMessageBoxes(); }

 private:
  std::unique_ptr<ui::Backend> inner_ = ui::MakeHeadlessBackend();
};

// Runs the UI queue until `done` holds or the deadline passes; the result of `done` at the end.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = kDeadline) {
  ui::Application& app = ui::Application::Instance();
  return testsupport::Eventually(
      [&] {
        app.ProcessMessages();
        return done();
      },
      timeout, 2ms);
}

}  // namespace apptest
