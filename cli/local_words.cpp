/*
 * Recognises the few words a session handles without the server and supplies its help text.
 * ReadLocalWord trims the typed line and compares the whole of it, so a longer line that merely
 * starts with such a word is left for sending. SessionHelp picks the table for the protocol in use
 * and adds the local words to it.
 */
#include "cli/local_words.h"

namespace {

// Strips blanks but not tabs. The result is a view into the caller's text and lives no longer than
// that. For " help " the first letter is at 1 and the last at 4, so 4 - 1 + 1 = 4 characters
// remain.
std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

constexpr char kRequestHelp[] =
    "Requests (N: a slot, 0 to 36; ID: name(number)APPLICATION):\n"
    "  LISTN ID        register or update a client        OK, or no reply when\n"
    "                                                     ID yields no slot\n"
    "  NAME            is the server there?               The server is active\n"
    "  QUITN ID        leave: the slot is freed, the      OK\n"
    "                  server closes the connection\n"
    "  ERASN ID        free the slot, stay connected      OK\n"
    "  STOP            the server closes the connection   OK\n"
    "  stouVALUE       set the status number              the number, unsigned\n"
    "  stin            read the status number             the number, unsigned\n"
    "  MAINN Hh Ss Mk  window handle h, message number s, Mk: the kind granted\n"
    "                  kind k asked (1 main, 0 user)      (-1: another is main)\n"
    "  INDXN ID        which slot is, or would be, mine   IsPm: slot s, match m\n"
    "  MESGN U1        whom can slot N message            UsHhSm a line each,\n"
    "                                                     then U-1\n"
    "  INFON \"H\" \"D\"   store host H and domain D          OK\n"
    "A reply \"Wrong code\": the first four letters select no request word.\n";

// Repeats the words of kLinkWords in cli/commands.cpp; a command added there needs its line here
// too.
constexpr char kLinkHelp[] =
    "Link commands (or two digits and an argument, sent as they stand):\n"
    "  check           is a link server there?            Ovt server ready\n"
    "  goodbye         end the connection                 nothing; the server closes\n"
    "  message TEXT    send a text                        ok\n"
    "  close           close the connection               nothing; the server closes\n"
    "  set [NUMBER]    set the status number (empty: 0)   the number, unsigned\n"
    "  read            read the status number             the number, unsigned\n"
    "A reply WC: the server found no valid header; ?: no such command number.\n";

constexpr char kLocalHelp[] = "Here: help (this text), quit or exit (end the session).\n";

}  // namespace

// The match is case-sensitive: quit ends the session here, while QUIT gives kNone and goes to the
// server as a request.
LocalWord ReadLocalWord(std::string_view typed) {
  const std::string_view word = Trimmed(typed);
  if (word == "help") return LocalWord::kHelp;
  if (word == "quit" || word == "exit") return LocalWord::kQuit;
  return LocalWord::kNone;
}

std::string SessionHelp(bool link) {
  return std::string(link ? kLinkHelp : kRequestHelp) + kLocalHelp;
}
