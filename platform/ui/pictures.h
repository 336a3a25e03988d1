#pragma once
// The pictures of our own, one name each: the tray's two (Idle, which is also the application's
// icon, and Connected) and the buttons' (ToIcon, Close, Try, Auto, Ok). Each backend draws them
// in code (qt/pictures.cpp, win32/pictures.cpp). The Windows executable also carries each as an
// icon resource: its file app/win32/icons/<file>.ico is written from the Qt drawing
// (scripts/make-windows-icons.sh) and compiled under the resource number of the table below
// (picture_ids.h, app/win32/korvath.rc), which the Win32 backend loads first.
#include <array>

#include "platform/ui/picture_ids.h"

namespace ui {

enum class PictureId { None, Idle, Connected, ToIcon, Close, Try, Auto, Ok };

struct PictureFile {
  PictureId id;
  const char* file;  // the icon file's name without ".ico"
  int resource;      // the icon resource's number; 0: the resource goes by the file's name
};

// Every picture but None, the application's icon first, as the executable's resources list
// them.
inline constexpr std::array<PictureFile, 7> kPictureFiles = {{
    {PictureId::Idle, "MAINICON", 0},
    {PictureId::Connected, "CONNICON", KORVATH_PICTURE_CONNECTED},
    {PictureId::ToIcon, "TOICON", KORVATH_PICTURE_TO_ICON},
    {PictureId::Close, "CLOSE", KORVATH_PICTURE_CLOSE},
    {PictureId::Try, "TRY", KORVATH_PICTURE_TRY},
    {PictureId::Auto, "AUTO", KORVATH_PICTURE_AUTO},
    {PictureId::Ok, "OK", KORVATH_PICTURE_OK},
}};

// The table's entry of `id`; null for PictureId::None.
inline const PictureFile* FileOf(PictureId id) {
  for (const PictureFile& f : kPictureFiles)
    if (f.id == id) return &f;
  return nullptr;
}

}  // namespace ui
