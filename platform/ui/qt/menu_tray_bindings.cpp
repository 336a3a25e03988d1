// Popup menus and tray icons: neither sits on its form.
#include <QAction>
#include <QCursor>

#include "platform/ui/qt/control_bindings.h"
#include "platform/ui/qt/convert.h"
#include "platform/ui/qt/pictures.h"
#include "platform/ui/qt/qt_backend.h"

namespace ui::qt {

MenuBinding::MenuBinding(QtBackend& be, PopupMenu& m, QWidget* parent)
    : WidgetBinding(be, m, new QMenu(parent)) {}

void MenuBinding::Update(Prop p) {
  PopupMenu& m = model();
  if (p != Prop::Popup && p != Prop::All) return;
  w_->clear();
  for (const MenuItem& item : m.items) {
    QAction* a = w_->addAction(Q(item.caption));
    const std::string name = item.name;
    QObject::connect(a, &QAction::triggered, w_,
                     [&m, name] { RunReported([&] { m.ClickItem(name); }); });
  }
  if (p == Prop::Popup) w_->popup(QPoint(m.PopupX(), m.PopupY()));
}

TrayBinding::TrayBinding(QtBackend& be, TrayIcon& t, QWidget*)
    : WidgetBinding(be, t, new QSystemTrayIcon()) {
  be.WatchTray();
  QObject::connect(w_, &QSystemTrayIcon::activated, w_,
                   [this](QSystemTrayIcon::ActivationReason why) {
                     TrayIcon& icon = model();
                     const QPoint at = QCursor::pos();
                     MouseButton b = MouseButton::Left;  // a click or a double click
                     if (why == QSystemTrayIcon::Context) b = MouseButton::Right;
                     if (why == QSystemTrayIcon::MiddleClick) b = MouseButton::Middle;
                     RunReported([&] { icon.MouseDown(b, at.x(), at.y()); });
                   });
}

void TrayBinding::Update(Prop p) {
  const TrayIcon& t = model();
  const bool all = p == Prop::All;
  if (all || p == Prop::Picture) w_->setIcon(Picture(t.Picture()));
  if (all || p == Prop::Tip) w_->setToolTip(PlainTip(t.Tip()));
  if (all || p == Prop::Visible) w_->setVisible(t.Shown());
}

}  // namespace ui::qt
