// The build without a desktop toolkit: every window stays a model, on the headless backend.
#include "platform/ui/desktop_backend.h"

namespace ui {

std::unique_ptr<Backend> MakeDesktopBackend(int&, char**, std::string* why) {
  if (why) *why = "built without the Qt backend";
  return nullptr;
}

}  // namespace ui
