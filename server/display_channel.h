#pragma once
// The cross-thread half of the main window's status display. Connection threads call the
// StatusDisplay members with copies of the values; they land in a small pending set under the
// channel's own mutex (never lockvars, never the UI thread). A flush hands everything pending
// to the receiver at once, on the UI thread. A change while the display is quiet posts the next
// flush at once (ui::Application::Post); a change within kFlushInterval of the last flush
// leaves the posting to the channel's pacer thread, which posts it when the interval is over.
// The pacer starts at the first change that needs it, so that making the channel starts no
// thread; where no thread can be started, such a change posts its flush at once, unpaced.
// So a lone change shows at once, a busy server wakes the UI thread at most about 30 times a
// second, and a connection thread never waits for it.
//
// Owned through a shared_ptr: posted closures keep the channel alive, and Close (UI thread)
// makes every closure still queued find no receiver.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "server/display.h"

// What was handed over since the last flush; only the latest value of each item is kept.
struct DisplayChanges {
  struct Row {
    bool blank = false;
    GridCells cells;
  };
  std::optional<std::string> commandWord;
  std::optional<uint32_t> statusNumber;
  std::optional<std::string> summary;
  std::optional<bool> trayConnected;
  std::map<int, Row> rows;  // by grid row
  int rowCount = 0;         // the largest row count asked for
};

class DisplayChannel : public StatusDisplay, public std::enable_shared_from_this<DisplayChannel> {
 public:
  // Runs on the UI thread only, from a flush, until Close.
  using Receiver = std::function<void(DisplayChanges&)>;

  static std::shared_ptr<DisplayChannel> Create(Receiver receiver);
  ~DisplayChannel() override;

  // The shortest time from one flush to the next while changes keep coming (real time).
  static constexpr std::chrono::milliseconds kFlushInterval{33};

  // UI thread: no flush or posted closure reaches the receiver's side after this; ends the
  // pacer thread.
  void Close();
  // Any thread: runs `fn` on the UI thread, unless the channel was closed by then.
  void PostIfOpen(std::function<void()> fn);

  void ShowCommandWord(const std::string& word) override;
  void ShowStatusNumber(uint32_t value) override;
  void ShowGridRow(int row, const GridCells& cells, int rowCount) override;
  void BlankGridRow(int row) override;
  void ShowSummary(const std::string& text) override;
  void ShowTrayConnected(bool connected) override;

 private:
  using Clock = std::chrono::steady_clock;

  explicit DisplayChannel(Receiver receiver);
  // Applies `change` to the pending set under its lock, and posts a flush when none is queued
  // and the last one is an interval ago; else the pacer posts it in time.
  template <class Change>
  void ChangePending(Change change);
  // Posts a flush; mutex_ held.
  void PostFlush();
  // Starts the pacer unless it runs; false when no thread could be started. mutex_ held.
  bool PacerRuns();
  void Flush();
  // The pacer thread: posts the flush of changes that came within an interval of the last one.
  void Pace();
  void StopPacer();

  std::mutex mutex_;
  std::condition_variable paced_;  // a change waits for the pacer, or the pacer is to stop
  DisplayChanges pending_;         // guarded by mutex_
  bool anyPending_ = false;        // guarded by mutex_: a change since the last flush
  bool flushPosted_ = false;       // guarded by mutex_
  Clock::time_point lastFlush_{};  // guarded by mutex_: when the last flush ran
  bool stopping_ = false;          // guarded by mutex_
  bool pacerFailed_ = false;       // guarded by mutex_: no thread could be started for it
  Receiver receiver_;              // UI thread only; emptied by Close
  std::thread pacer_;              // guarded by mutex_
};
