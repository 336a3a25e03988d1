#pragma once
// The pictures of our own as icons: the button pictures ("to-icon", "close", "try", "auto",
// "ok") and the two tray pictures ("idle", "connected"). An icon resource of the executable
// under the picture's resource name wins ("MAINICON" for "idle", which is also the
// application's icon); without one the picture is drawn in code. An unknown name gives null.
// The icons live as long as the process. UI thread.
#include <string>

#include "platform/ui/win32/win32_api.h"

namespace ui::win32 {

// The picture at `size` x `size` pixels (16 for buttons and the tray, 32 for title bars).
HICON Picture(const std::string& name, int size);
// The resource name the executable may carry the picture under; empty for an unknown name.
const wchar_t* ResourceName(const std::string& name);

}  // namespace ui::win32
