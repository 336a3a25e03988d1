#pragma once
// The pictures of our own (platform/ui/pictures.h) as icons. The executable's icon resource of
// the picture (its number in the picture table, or its file's name for the application's icon,
// MAINICON) wins; without one the picture is drawn in code. PictureId::None gives null. The
// icons live as long as the process. UI thread.
#include "platform/ui/pictures.h"
#include "platform/ui/win32/win32_api.h"

namespace ui::win32 {

// The picture at `size` x `size` pixels (16 for buttons and the tray, 32 for title bars).
HICON Picture(PictureId id, int size);

}  // namespace ui::win32
