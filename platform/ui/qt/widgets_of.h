#pragma once
// The widgets the running Qt backend bound to a model, for the binding tests: a form's window,
// a control's widget, the label of an edit, the menu of a popup menu, the tray icon. nullptr
// when the application does not run on the Qt backend or the model has no binding. UI thread.
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "platform/ui/controls.h"

namespace ui::qt {

QWidget* WidgetOf(const Control& c);
QLabel* EditLabelOf(const Edit& e);
QMenu* MenuOf(const PopupMenu& m);
QSystemTrayIcon* TrayOf(const TrayIcon& t);

}  // namespace ui::qt
