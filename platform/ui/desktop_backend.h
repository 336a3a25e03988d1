#pragma once
// The desktop backend the build chose, one folder per toolkit: qt/ (Qt 6 Widgets on X11 or
// Wayland), win32/ (Win32 windows and common controls), none/ (no toolkit: the application
// stays headless). CMake picks the folder; Application::Init is the only caller.
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/ui/application.h"

namespace ui {

// True when the process should try the desktop backend: on X11 or Wayland when a display is
// named (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set), on Windows always.
bool DesktopWanted();

// True when one of the variables that name a display on X11 or Wayland is set.
inline bool DisplayNamed() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(var);
    if (v && *v) return true;
  }
  return false;
}

// Creates the toolkit's application object and the backend; nullptr, with the reason in *why,
// when no toolkit is built or no display can be opened. argc and argv live as long as the
// process (main's own).
std::unique_ptr<Backend> MakeDesktopBackend(int& argc, char** argv, std::string* why);

}  // namespace ui
