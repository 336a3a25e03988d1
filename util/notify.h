#pragma once
// The notification of the main window: two integers posted from any thread.
#include <cstdint>

inline constexpr unsigned kNotifyMessage = 33175;  // $8197

// What the main window offers to the notification. Post must not block.
class MainWindowTarget {
 public:
  virtual ~MainWindowTarget() = default;
  virtual bool HandleAllocated() const = 0;
  virtual void PostNotification(uint32_t w, int32_t l) = 0;
};

// Registers the application's main window (nullptr: none). Called once its creation finished.
void SetMainWindowTarget(MainWindowTarget* target);
// Posts (w, l) to the main window when one is registered and its handle exists; otherwise
// writes the state line "w=.. l=.. AppWorking=-1 GLBits,5=TRUE MainForm=.. HandleAllocated=FALSE".
void NotifyMainWindow(uint32_t w, int32_t l);
