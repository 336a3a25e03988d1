/*
 * Maps numeric cursor codes to the toolkit's cursors and applies them application-wide; the
 * hourglass objects go through the same SetAppCursor, so they share its remembered code.
 */
#include "util/cursor.h"

#include <optional>

#include "platform/ui/application.h"

std::array<int16_t, 22> AppCursorTable = {6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27};

namespace {

// Starts at the arrow's code, so a first SetAppCursor(-1) returns without touching the
// application.
int16_t lastCode = -1;
int hourGlasses = 0;  // HourGlassCursor objects alive

std::optional<ui::Cursor> CursorFor(int16_t code) {
  switch (code) {
    case -22:
      return ui::Cursor::SizeAll;
    case -21:
      return ui::Cursor::HandPoint;
    case -11:
      return ui::Cursor::HourGlass;
    case -10:
      return ui::Cursor::UpArrow;
    case -8:
      return ui::Cursor::SizeNWSE;
    case -3:
      return ui::Cursor::Cross;
    case -1:
      return ui::Cursor::Arrow;
    default:
      break;
  }
  if (code >= 6 && code <= 27) {
    // The cursor registered under AppCursorTable[code - 6]. The program registers none of
    // its own, and an unregistered number shows the default cursor.
    return ui::Cursor::Default;
  }
  return std::nullopt;
}

}  // namespace

void SetAppCursor(int16_t code) {
  if (code == lastCode) return;
  if (auto c = CursorFor(code)) ui::Application::Instance().SetCursor(*c);
  // Stored even when no cursor matched: after -11 and then 99 the hourglass still shows, and
  // another -11 sets it again.
  lastCode = code;
}

int16_t LastAppCursorCode() {
  return lastCode;
}

HourGlassCursor::HourGlassCursor() {
  if (hourGlasses++ == 0) SetAppCursor(-11);
}

HourGlassCursor::~HourGlassCursor() {
  // Only the count's return to 0 acts, and it sets the arrow, not the cursor shown before the
  // first hourglass.
  if (--hourGlasses == 0) SetAppCursor(-1);
}
