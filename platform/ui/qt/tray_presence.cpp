/*
 * Polls the toolkit for a tray host from a timer and reports only changes, measured against an
 * initial answer of "present".
 */
#include "platform/ui/qt/tray_presence.h"

#include <QSystemTrayIcon>

namespace ui::qt {

void TrayPresence::Start(QObject* owner, std::function<void(bool present)> changed) {
  if (started_) return;
  started_ = true;
  changed_ = std::move(changed);
  timer_ = new QTimer(owner);
  QObject::connect(timer_, &QTimer::timeout, owner, [this] { Poll(); });
  timer_->start(kTrayPollMs);
  Poll();
}

void TrayPresence::Poll() {
  const bool now = QSystemTrayIcon::isSystemTrayAvailable();
  if (now == present_) return;
  // Stored before the call, so a callback that asks Present() gets the new answer.
  present_ = now;
  if (changed_) changed_(now);
}

}  // namespace ui::qt
