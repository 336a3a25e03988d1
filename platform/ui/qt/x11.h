#pragma once
// What the backend asks of an X server directly, below the toolkit.
#include <QWidget>
#include <string>

namespace ui::qt {

// Asks the window manager to leave the window out of the taskbar and the pager (`skip`), or to
// list it there again. Call it on the unmapped window, before it is shown: the toolkit merges its
// own states into the property then, and does not set these itself. Does nothing off the xcb
// platform.
void SkipTaskbar(QWidget* w, bool skip = true);

// The same for a window that is shown already, which only the window manager may change: asks
// it to add (`skip`) or remove both states. Does nothing off the xcb platform.
void SetSkipTaskbarShown(QWidget* w, bool skip);

// Opens and closes the X display named by DISPLAY, since the toolkit ends the process when it
// cannot open it. False, with the reason in *why, when it cannot be opened.
bool CanOpenX(std::string* why);

}  // namespace ui::qt
