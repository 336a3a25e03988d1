#pragma once
// The cursor helper: sets the cursor of the whole application for a cursor code.
#include <array>
#include <cstdint>

// Codes 6 to 27 name the application's own cursors: entry code - 6 holds the number the
// cursor is registered under (each code's own number to begin with).
extern std::array<int16_t, 22> AppCursorTable;

// Sets the application's screen cursor for `code`, unless `code` is the last code given:
// -22 size-all, -21 hand, -11 hourglass, -10 up arrow, -8 north-west to south-east sizing,
// -3 cross, -1 the arrow; 6 to 27 the application's own cursor under AppCursorTable (the
// program registers none, so the framework's default cursor shows); any other code leaves
// the cursor as it is. The code is remembered in every case. UI thread only.
void SetAppCursor(int16_t code);
// The last code given to SetAppCursor; -1 at start.
int16_t LastAppCursorCode();

// Shows the hourglass (code -11) for as long as it lives, then the arrow (code -1), however
// the scope is left. Several may live at once (a walk of the main window and a search of the
// dialog, both on workers): the arrow comes back when the last one goes. UI thread only.
class HourGlassCursor {
 public:
  HourGlassCursor();
  ~HourGlassCursor();
  HourGlassCursor(const HourGlassCursor&) = delete;
  HourGlassCursor& operator=(const HourGlassCursor&) = delete;
};
