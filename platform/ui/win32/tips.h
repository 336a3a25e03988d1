#pragma once
// The hover tips of a form's controls: one tooltip window per form, one tool per control
// window that has a hint. UI thread.
#include <string>

#include "platform/ui/win32/win32_api.h"

namespace ui::win32 {

// Gives `control` (a child of `form`) the tip `text`; an empty text takes its tip away.
void SetTip(HWND form, HWND control, const std::string& text);
// The tip `control` shows, as the tooltip window holds it; empty when it has none.
std::string TipOf(HWND form, HWND control);

}  // namespace ui::win32
