#pragma once
// Whether the desktop has a notification area (a tray host) now. Once started it asks the
// toolkit again every kTrayPollMs and calls `changed` on each change, the first answer included
// when it is "none"; a tray host that starts, stops or restarts is thus noticed within that time.
// Until it is started it answers "present", the usual case. UI thread.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace ui::qt {

inline constexpr int kTrayPollMs = 1000;

class TrayPresence {
 public:
  // `owner` owns the poll timer; calling it again does nothing.
  void Start(QObject* owner, std::function<void(bool present)> changed);
  bool Started() const { return started_; }
  bool Present() const { return present_; }

 private:
  void Poll();

  QPointer<QTimer> timer_;
  std::function<void(bool)> changed_;
  bool started_ = false;
  bool present_ = true;
};

}  // namespace ui::qt
