#include "server/display_channel.h"

#include <algorithm>
#include <utility>

#include "platform/ui/application.h"

std::shared_ptr<DisplayChannel> DisplayChannel::Create(Receiver receiver) {
  return std::shared_ptr<DisplayChannel>(new DisplayChannel(std::move(receiver)));
}

void DisplayChannel::Close() {
  receiver_ = nullptr;
}

void DisplayChannel::PostIfOpen(std::function<void()> fn) {
  ui::Application::Instance().Post([self = shared_from_this(), fn = std::move(fn)] {
    if (self->receiver_) fn();
  });
}

// The first change after a flush posts the next one.
template <class Change>
void DisplayChannel::ChangePending(Change change) {
  std::unique_lock<std::mutex> lock(mutex_);
  change(pending_);
  if (flushPosted_) return;
  flushPosted_ = true;
  lock.unlock();
  ui::Application::Instance().Post([self = shared_from_this()] { self->Flush(); });
}

void DisplayChannel::Flush() {
  DisplayChanges changes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    changes = std::exchange(pending_, DisplayChanges{});
    flushPosted_ = false;
  }
  if (receiver_) receiver_(changes);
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
