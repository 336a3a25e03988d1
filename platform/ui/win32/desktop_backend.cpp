// Starting the Win32 backend: the common controls it uses.
#include "platform/ui/desktop_backend.h"

#include "platform/ui/win32/win32_api.h"
#include "platform/ui/win32/win32_backend.h"

namespace ui {

bool DesktopWanted() {
  return true;  // Windows always has its desktop
}

std::unique_ptr<Backend> MakeDesktopBackend(int&, char**, std::string* why) {
  INITCOMMONCONTROLSEX icc{};
  icc.dwSize = sizeof(icc);
  icc.dwICC = ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_BAR_CLASSES | ICC_STANDARD_CLASSES;
  if (!InitCommonControlsEx(&icc)) {
    if (why) *why = "the common controls cannot be initialised";
    return nullptr;
  }
  auto backend = std::make_unique<win32::Win32Backend>();
  if (!backend->HasDesktop()) {
    if (why) *why = "no desktop to show windows on";
    return nullptr;
  }
  return backend;
}

}  // namespace ui
