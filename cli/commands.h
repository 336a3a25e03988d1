#pragma once
// What korvath-cli knows of the two protocols' commands: which request keyword a command word
// selects (so that it knows how many reply lines to wait for and whether the server closes
// afterwards), the link command line for a command word, and what no request may hold.
#include <string>
#include <string_view>

// The keyword that the server selects for the first four characters of `request`: the
// keyword in whose span of the keyword text "LIST NAME QUIT ERAS STOP stou stin MAIN INDX
// MESG INFO" their first occurrence begins ("IST " selects LIST). Empty when it selects none.
std::string SelectedKeyword(std::string_view request);

// A link command as the operator types it.
struct LinkCommand {
  std::string text;          // the line after the header: command number and argument
  bool expectsReply = true;  // 02 and 08: the server closes without a reply
};
// The link command for `typed`: a command word (check, goodbye, message TEXT, close,
// set [NUMBER], read), or two digits and an argument, sent as they stand. False with `error`
// set for anything else.
bool ParseLinkCommand(const std::string& typed, LinkCommand& command, std::string& error);

// Whether `request` holds a CR or an LF: the server would read the rest as a second request
// that the person never saw, so such a request is refused, never sent.
bool HoldsLineBreak(std::string_view request);
inline constexpr char kLineBreakRefused[] =
    "the request holds a line break and is not sent (one request a line)";
