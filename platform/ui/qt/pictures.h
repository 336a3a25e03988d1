#pragma once
// The pictures of our own (platform/ui/pictures.h), drawn in code. PictureId::None draws
// nothing.
#include <QIcon>
#include <QPixmap>

#include "platform/ui/pictures.h"

namespace ui::qt {

// One picture at `size` x `size` pixels, on a transparent ground.
QPixmap DrawPicture(PictureId id, int size);
// The picture at the sizes menus, buttons, title bars and trays ask for.
QIcon Picture(PictureId id);

}  // namespace ui::qt
