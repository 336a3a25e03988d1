#include "server/display_channel.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/ui/application.h"

std::shared_ptr<DisplayChannel> DisplayChannel::Create(Receiver receiver) {
  return std::shared_ptr<DisplayChannel>(new DisplayChannel(std::move(receiver)));
}

DisplayChannel::DisplayChannel(Receiver receiver) : receiver_(std::move(receiver)) {}

DisplayChannel::~DisplayChannel() {
  StopPacer();
}

void DisplayChannel::Close() {
  receiver_ = nullptr;
  StopPacer();
}

void DisplayChannel::StopPacer() {
  std::thread pacer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    pacer = std::move(pacer_);
  }
  paced_.notify_all();
  // The pacer holds no reference to the channel, so the last one never goes on its thread.
  if (pacer.joinable()) pacer.join();
}

bool DisplayChannel::PacerRuns() {
  if (pacer_.joinable()) return true;
  if (pacerFailed_ || stopping_) return false;
  try {
    pacer_ = std::thread([this] { Pace(); });
  } catch (const std::system_error&) {
    pacerFailed_ = true;  // a spent thread limit: the changes go unpaced
    return false;
  }
  return true;
}

void DisplayChannel::PostIfOpen(std::function<void()> fn) {
  ui::Application::Instance().Post([self = shared_from_this(), fn = std::move(fn)] {
    if (self->receiver_) fn();
  });
}

template <class Change>
void DisplayChannel::ChangePending(Change change) {
  std::lock_guard<std::mutex> lock(mutex_);
  change(pending_);
  const bool first = !anyPending_;
  anyPending_ = true;
  if (flushPosted_) return;
  if (Clock::now() - lastFlush_ >= kFlushInterval || !PacerRuns())
    PostFlush();
  else if (first)
    paced_.notify_one();
}

void DisplayChannel::PostFlush() {
  // The pacer may find the channel on its way out: nothing is left to show then.
  std::shared_ptr<DisplayChannel> self = weak_from_this().lock();
  if (!self) return;
  flushPosted_ = true;
  // Posting never blocks, so it is done under the lock.
  ui::Application::Instance().Post([self = std::move(self)] { self->Flush(); });
}

void DisplayChannel::Flush() {
  DisplayChanges changes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    changes = std::exchange(pending_, DisplayChanges{});
    anyPending_ = false;
    flushPosted_ = false;
    lastFlush_ = Clock::now();
  }
  if (receiver_) receiver_(changes);
}

void DisplayChannel::Pace() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (!anyPending_ || flushPosted_) {
      paced_.wait(lock);
      continue;
    }
    const Clock::time_point due = lastFlush_ + kFlushInterval;
    if (Clock::now() < due) {
      paced_.wait_until(lock, due);
      continue;  // checks again: a flush may have run meanwhile
    }
    PostFlush();
  }
}

void DisplayChannel::ShowCommandWord(const std::string& word) {
  ChangePending([&](DisplayChanges& p) { p.commandWord = word; });
}

void DisplayChannel::ShowStatusNumber(uint32_t value) {
  ChangePending([&](DisplayChanges& p) { p.statusNumber = value; });
}

void DisplayChannel::ShowGridRow(int row, const GridCells& cells, int rowCount) {
  ChangePending([&](DisplayChanges& p) {
    DisplayChanges::Row& r = p.rows[row];
    r.blank = false;
    r.cells = cells;
    p.rowCount = std::max(p.rowCount, rowCount);
  });
}

void DisplayChannel::BlankGridRow(int row) {
  ChangePending([&](DisplayChanges& p) { p.rows[row].blank = true; });
}

void DisplayChannel::ShowSummary(const std::string& text) {
  ChangePending([&](DisplayChanges& p) { p.summary = text; });
}

void DisplayChannel::ShowTrayConnected(bool connected) {
  ChangePending([&](DisplayChanges& p) { p.trayConnected = connected; });
}
