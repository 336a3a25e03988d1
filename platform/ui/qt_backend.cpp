#include "platform/ui/qt_backend.h"

#ifndef KORVATH_WITH_QT

namespace ui {

std::unique_ptr<Backend> MakeQtBackend(int&, char**, std::string* why) {
  if (why) *why = "built without the Qt backend";
  return nullptr;
}

namespace qt {
QWidget* WidgetOf(const Control&) {
  return nullptr;
}
QLabel* EditLabelOf(const Edit&) {
  return nullptr;
}
QMenu* MenuOf(const PopupMenu&) {
  return nullptr;
}
QSystemTrayIcon* TrayOf(const TrayIcon&) {
  return nullptr;
}
}  // namespace qt

}  // namespace ui

#endif
