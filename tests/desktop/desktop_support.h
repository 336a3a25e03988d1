#pragma once
// What the desktop tests share: a helper program started and ended by its PID (a tray host,
// the window manager's command-line client), the window manager's states of a window, and
// waiting on a condition while the UI loop runs.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "tests/support/wire.h"

extern char** environ;

namespace desktoptest {

using namespace std::chrono_literals;
inline constexpr std::chrono::milliseconds kDeadline{10000};

// Runs the UI loop until `done` holds or the deadline passes; the result of `done` at the end.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = kDeadline) {
  ui::Application& app = ui::Application::Instance();
  return testsupport::Eventually(
      [&] {
        app.ProcessMessages();
        return done();
      },
      timeout, 5ms);
}

// The lines the application logged since the tests began (main installs the sink).
inline std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}

// A program of the desktop, with the test's environment (its DISPLAY); ended by its PID when
// the object goes.
class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Program() { Stop(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Started() const { return pid_ > 0; }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Waits for the program's end, up to the deadline: its exit code, or -1.
  int Wait() {
    int status = 0;
    const bool ended = testsupport::Eventually(
        [&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, kDeadline, 5ms);
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

// Runs a command to its end: its exit code, or -1.
inline int RunToEnd(std::vector<std::string> args) {
  Program p(std::move(args));
  return p.Started() ? p.Wait() : -1;
}

// The window's id as the window manager's tools take it.
inline std::string WindowId(QWidget* w) {
  return std::to_string(static_cast<unsigned long>(w->winId()));
}

inline xcb_connection_t* X() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

inline xcb_atom_t Atom(const char* name) {
  xcb_connection_t* c = X();
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  free(r);
  return a;
}

// Whether the window's _NET_WM_STATE, as the server holds it now, has the state `name`.
inline bool HasNetState(QWidget* w, const char* name) {
  xcb_connection_t* c = X();
  const xcb_atom_t wanted = Atom(name);
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c,
      xcb_get_property(c, 0, static_cast<xcb_window_t>(w->winId()), Atom("_NET_WM_STATE"),
                       XCB_ATOM_ATOM, 0, 64),
      nullptr);
  bool found = false;
  if (r && r->format == 32) {
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
    for (int i = 0; i < xcb_get_property_value_length(r) / 4; ++i) found |= atoms[i] == wanted;
  }
  free(r);
  return found;
}

// The window's ICCCM state: 1 normal, 3 iconic (minimised), 0 withdrawn or none.
inline uint32_t WmState(QWidget* w) {
  xcb_connection_t* c = X();
  const xcb_atom_t state = Atom("WM_STATE");
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, static_cast<xcb_window_t>(w->winId()), state, state, 0, 2),
      nullptr);
  uint32_t value = 0;
  if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
    value = *static_cast<const uint32_t*>(xcb_get_property_value(r));
  free(r);
  return value;
}

}  // namespace desktoptest
