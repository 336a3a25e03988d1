/*
 * Works out, before anything is sent, how a command will be answered. SelectedKeyword finds a
 * request's keyword by text position, and ParseLinkCommand turns a typed word into its numbered
 * line and notes whether a reply follows.
 */
#include "cli/commands.h"

#include <cctype>

namespace {

constexpr std::string_view kKeywordText = "LIST NAME QUIT ERAS STOP stou stin MAIN INDX MESG INFO";
constexpr size_t kKeywordSpan = 5;  // a keyword and the blank after it

struct LinkWord {
  const char* word;
  const char* number;
  bool takesArgument;
};
// The commands by the names docs/protocol.md gives them.
const LinkWord kLinkWords[] = {
    {"check", "01", false}, {"goodbye", "02", false}, {"message", "03", true},
    {"close", "08", false}, {"set", "09", true},      {"read", "10", false},
};

bool ClosesWithoutReply(std::string_view number) {
  return number == "02" || number == "08";
}

}  // namespace

std::string SelectedKeyword(std::string_view request) {
  if (request.size() < 4) return {};
  const size_t at = kKeywordText.find(request.substr(0, 4));
  if (at == std::string_view::npos) return {};
  // Rounds the position down to the start of its five-character span: " MES" is found at 44, and
  // 44 / 5 * 5 = 40 selects INDX, not MESG.
  const size_t start = at / kKeywordSpan * kKeywordSpan;
  return std::string(kKeywordText.substr(start, 4));
}

bool ParseLinkCommand(const std::string& typed, LinkCommand& command, std::string& error) {
  // The casts matter because isdigit is undefined for negative char values.
  if (typed.size() >= 2 && std::isdigit(static_cast<unsigned char>(typed[0])) &&
      std::isdigit(static_cast<unsigned char>(typed[1]))) {
    command.text = typed;
    command.expectsReply = !ClosesWithoutReply(typed.substr(0, 2));
    return true;
  }
  const size_t blank = typed.find(' ');
  const std::string word = typed.substr(0, blank);
  // Splits at the first blank alone, so further blanks stay in the argument: "message hi" becomes
  // "03hi".
  const std::string argument = blank == std::string::npos ? "" : typed.substr(blank + 1);
  for (const LinkWord& w : kLinkWords) {
    if (word != w.word) continue;
    // A trailing blank, as in "check ", leaves an empty argument and is accepted.
    if (!w.takesArgument && !argument.empty()) {
      error = word + " takes no argument";
      return false;
    }
    // The goodbye is written as the dialog writes it: 02 and one blank.
    command.text = std::string(w.number) + (word == "goodbye" ? " " : argument);
    command.expectsReply = !ClosesWithoutReply(w.number);
    return true;
  }
  error = "unknown link command '" + word +
          "' (check, goodbye, message TEXT, close, set [NUMBER], read, or a two-digit number)";
  return false;
}

bool HoldsLineBreak(std::string_view request) {
  return request.find_first_of("\r\n") != std::string_view::npos;
}
