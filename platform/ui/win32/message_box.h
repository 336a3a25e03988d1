#pragma once
// The modal message box: one OK button, the icon of its kind, centred on the screen and in
// front of every window of ours (the main window stays on top, so the box does too). UI thread.
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/win32/win32_api.h"

namespace ui::win32 {

// Shows the box owned by `owner` and returns when it is answered, or when the loop is told to
// quit (WM_QUIT ends the box's own loop).
void ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                    MessageKind kind);
// The MessageBoxW flags for a kind: MB_OK, its icon, in front.
UINT MessageBoxFlags(MessageKind kind);

}  // namespace ui::win32
