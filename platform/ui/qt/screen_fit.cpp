/*
 * Works out, in two separate steps, how far a window may shrink and where it goes on its screen.
 * MinClientSize turns a form's anchors into a minimum size, and FitClient applies a minimum to a
 * client rectangle by arithmetic alone. Neither changes the form or moves a window; the caller
 * acts on the results.
 */
#include "platform/ui/qt/screen_fit.h"

#include <algorithm>

#include "platform/ui/controls.h"

namespace ui::qt {

namespace {

bool IsScrollingView(const Control& c) {
  return dynamic_cast<const StringGrid*>(&c) || dynamic_cast<const TreeView*>(&c) ||
         dynamic_cast<const ListBox*>(&c);
}

// How much a control that stretches along an axis lets the form shrink along it.
int Slack(const Control& c, int extent) {
  // A view 200 wide can give up 40; one of 100 gives up 0 instead of a negative amount.
  return IsScrollingView(c) ? std::max(0, extent - kMinViewExtent) : 0;
}

// Moves [start, start + length) by the least distance into [low, high); `low` wins.
int Into(int start, int length, int low, int high) {
  // With the range [0, 100), a start of 90 and a length of 30 move to 70; a length of 130 gives
  // -30, which the next line raises to 0.
  if (start + length > high) start = high - length;
  return std::max(start, low);
}

}  // namespace

QSize MinClientSize(const Form& f) {
  int width = f.ClientWidth(), height = f.ClientHeight();
  int slackX = width, slackY = height;
  for (const Control* c : f.Controls()) {
    const unsigned a = c->Anchors();
    const Rect& b = c->Bounds();
    // The stretching control with the least slack decides: in a client 600 wide, grids of 400 and
    // 300 can give up 240 and 140, so the minimum width is 460.
    if ((a & akLeft) && (a & akRight)) slackX = std::min(slackX, Slack(*c, b.width));
    if ((a & akTop) && (a & akBottom)) slackY = std::min(slackY, Slack(*c, b.height));
  }
  // A form without stretching controls keeps its size.
  if (slackX == width) slackX = 0;
  if (slackY == height) slackY = 0;
  return QSize(width - slackX, height - slackY);
}

QRect FitClient(const QRect& client, const QMargins& frame, const QSize& minClient,
                const QRect& available) {
  const int roomW = available.width() - frame.left() - frame.right();
  const int roomH = available.height() - frame.top() - frame.bottom();
  // The minimum is capped at the present size, so fitting does not enlarge a window: client 500,
  // room 400 and minimum 450 give 450, and a minimum of 600 gives 500.
  const int width =
      std::max(std::min(client.width(), roomW), std::min(minClient.width(), client.width()));
  const int height =
      std::max(std::min(client.height(), roomH), std::min(minClient.height(), client.height()));
  const int frameW = width + frame.left() + frame.right();
  const int frameH = height + frame.top() + frame.bottom();
  // The end of the range is left + width because QRect::right() is one pixel less.
  const int frameLeft = Into(client.left() - frame.left(), frameW, available.left(),
                             available.left() + available.width());
  const int frameTop = Into(client.top() - frame.top(), frameH, available.top(),
                            available.top() + available.height());
  return QRect(frameLeft + frame.left(), frameTop + frame.top(), width, height);
}

}  // namespace ui::qt
