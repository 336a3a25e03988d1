#pragma once
// The pictures of our own, drawn in code: the button pictures ("to-icon", "close", "try",
// "auto", "ok") and the two tray pictures ("idle", "connected"). An unknown name draws nothing.
#include <QIcon>
#include <QPixmap>
#include <string>

namespace ui::qt {

// One picture at `size` x `size` pixels, on a transparent ground.
QPixmap DrawPicture(const std::string& name, int size);
// The picture at the sizes menus, buttons, title bars and trays ask for.
QIcon Picture(const std::string& name);

}  // namespace ui::qt
