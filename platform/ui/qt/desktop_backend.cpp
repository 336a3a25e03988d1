// Starting the Qt backend: the platform plugin it runs on, the application object, and the
// application-wide look (window icon).
#include "platform/ui/desktop_backend.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <cstdlib>

#include "platform/ui/qt/pictures.h"
#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/qt/x11.h"

namespace ui {

namespace {

bool HasPlatformPlugin(const char* name) {
  const QDir dir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
  return !dir.entryList({QString("libq%1*.so").arg(name)}, QDir::Files).isEmpty();
}

// Chooses the platform plugin before the application object exists: the X display when one is
// named (and opens), else Wayland when its plugin is there. False, with the reason in *why,
// when the one asked for cannot be used.
bool ChoosePlatform(std::string* why) {
  const char* forced = std::getenv("QT_QPA_PLATFORM");
  const std::string platform = forced ? forced : "";
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!platform.empty()) return platform.rfind("xcb", 0) != 0 || qt::CanOpenX(why);
  if (display && *display) {
    if (!qt::CanOpenX(why)) return false;
    qputenv("QT_QPA_PLATFORM", "xcb");
  } else if (wayland && *wayland) {
    if (!HasPlatformPlugin("wayland")) {
      if (why) *why = "no Wayland platform plugin is installed";
      return false;
    }
    qputenv("QT_QPA_PLATFORM", "wayland");
  }
  return true;
}

}  // namespace

bool DesktopWanted() {
  return DisplayNamed();
}

std::unique_ptr<Backend> MakeDesktopBackend(int& argc, char** argv, std::string* why) {
  std::unique_ptr<QApplication> owned;
  if (!QCoreApplication::instance()) {
    if (!ChoosePlatform(why)) return nullptr;
    owned = std::make_unique<QApplication>(argc, argv);
  } else if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    if (why) *why = "the running application object has no widgets";
    return nullptr;
  }
  // Windows hide; Terminate ends the loop. The application's font stays the desktop's own: the
  // forms' layout is scaled to it (LayoutScale).
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(qt::Picture(PictureId::Idle));
  return std::make_unique<qt::QtBackend>(std::move(owned));
}

}  // namespace ui
