#pragma once
// What korvath-cli writes to a terminal of what a server sent: a line from the server is
// outside input, and a terminal acts on some of its bytes (ESC starts a sequence that can move
// the cursor, retitle the window or rewrite what was shown; BEL, BS, CR and the rest act too).
// Any thread; nothing throws.
#include <string>
#include <string_view>

// `line` with every control byte (below 32, and 127) written as \xHH, lower-case hex; every
// other byte as it is. Bytes above 127 never reach here: the line reader folds them to '?'.
std::string EscapeControlBytes(std::string_view line);
