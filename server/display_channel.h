#pragma once
// The cross-thread half of the main window's status display. Connection threads call the
// StatusDisplay members with copies of the values; they land in a small pending set under the
// channel's own mutex (never lockvars, never the UI thread), and the first change after a flush
// posts the next flush to the UI thread with ui::Application::Post. The flush hands everything
// pending to the receiver at once, so a busy server cannot flood the UI thread and a connection
// thread never waits for it.
//
// Owned through a shared_ptr: posted closures keep the channel alive, and Close (UI thread)
// makes every closure still queued find no receiver.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

  // UI thread: no flush or posted closure reaches the receiver's side after this.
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
  explicit DisplayChannel(Receiver receiver) : receiver_(std::move(receiver)) {}
  // Applies `change` to the pending set under its lock, and posts a flush unless one is
  // already queued.
  template <class Change>
  void ChangePending(Change change);
  void Flush();

  std::mutex mutex_;
  DisplayChanges pending_;    // guarded by mutex_
  bool flushPosted_ = false;  // guarded by mutex_
  Receiver receiver_;         // UI thread only; emptied by Close
};
