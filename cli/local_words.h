#pragma once
// The words that a korvath-cli session answers itself instead of sending them: help, quit and
// exit. No request selects a keyword with them (the keywords are upper-case, stou and stin
// aside), so none of them hides a request.
#include <string>
#include <string_view>

enum class LocalWord { kNone, kHelp, kQuit };

// The local word `typed` is (blanks around it allowed), or kNone.
LocalWord ReadLocalWord(std::string_view typed);
// The help text of a session of the request protocol, or (`link`) of the link protocol: the
// words one can send and what their replies mean. Ends with a line end.
std::string SessionHelp(bool link);
