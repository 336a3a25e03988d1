// The build without a desktop toolkit: every window stays a model, on the headless backend.
#include "platform/ui/desktop_backend.h"

namespace ui {

// A display named to a build without a toolkit earns a line on stderr.
bool DesktopWanted() {
  return DisplayNamed();
}

std::unique_ptr<Backend> MakeDesktopBackend(int&, char**, std::string* why) {
  if (why) *why = "built without the Qt backend";
  return nullptr;
}

}  // namespace ui
