#pragma once
// The desktop backend the build chose, one folder per toolkit: qt/ (Qt 6 Widgets on X11 or
// Wayland), none/ (no toolkit: the application stays headless); a Win32 backend goes into
// win32/ beside them. CMake picks the folder; Application::Init is the only caller.
#include <memory>
#include <string>

#include "platform/ui/application.h"

namespace ui {

// Creates the toolkit's application object and the backend; nullptr, with the reason in *why,
// when no toolkit is built or no display can be opened. argc and argv live as long as the
// process (main's own).
std::unique_ptr<Backend> MakeDesktopBackend(int& argc, char** argv, std::string* why);

}  // namespace ui
