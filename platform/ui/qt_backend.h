#pragma once
// The Qt 6 Widgets backend of the UI stand-in. Forms never include this header: only the
// application's start (through Application::Init) and the binding tests use it.
#include <memory>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"

class QWidget;
class QLabel;
class QMenu;
class QSystemTrayIcon;

namespace ui {

// Creates the QApplication and the backend; nullptr (with the reason in *why) when the Qt
// backend is not built or no display can be opened.
std::unique_ptr<Backend> MakeQtBackend(int& argc, char** argv, std::string* why);

namespace qt {

// The widgets bound to a model by the running Qt backend (nullptr when there is none): a form's
// window, a control's widget, the label of an edit, the menu of a popup menu, the tray icon.
QWidget* WidgetOf(const Control& c);
QLabel* EditLabelOf(const Edit& e);
QMenu* MenuOf(const PopupMenu& m);
QSystemTrayIcon* TrayOf(const TrayIcon& t);

}  // namespace qt
}  // namespace ui
