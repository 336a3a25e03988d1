#pragma once
// A window that fits its screen: its frame (the window manager's title bar and borders
// included) inside the screen's available geometry, the part that panels and docks leave free.
// A window too big for it gives up size only where its form can: a form shrinks by its
// anchors, and of its controls only the scrolling views (grid, tree, list box) give up space,
// down to kMinViewExtent design pixels each way; every other control keeps its size, so it
// stays whole. When even that minimum does not fit, the minimum wins and the window sits at
// the top left of the available geometry. UI thread; pure functions.
#include <QMargins>
#include <QRect>
#include <QSize>

#include "platform/ui/form.h"

namespace ui::qt {

// The least a scrolling view keeps of its width and its height, in design pixels.
inline constexpr int kMinViewExtent = 160;

// The smallest client size, in design pixels, at which every control of the form that is not a
// scrolling view keeps its size: the client size less the space the stretching views can give
// up. A form whose stretching controls include one that is no view keeps that axis.
QSize MinClientSize(const Form& f);

// Where the window's client area goes: `client` shrunk to the available geometry less the
// frame's margins (never below `minClient`), then moved by the least distance that puts the
// frame inside `available`, the left and top edges first where it cannot fit. A window at the
// bottom-right corner of the whole screen so lands at the bottom-right corner of the available
// geometry.
QRect FitClient(const QRect& client, const QMargins& frame, const QSize& minClient,
                const QRect& available);

}  // namespace ui::qt
