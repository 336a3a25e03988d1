// The command line of korvath-cli, and what it knows of the commands of both protocols.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/local_words.h"
#include "cli/terminal_text.h"

namespace {

// Calls the option parser, the keyword and link command lookups, the local words and the escaping
// directly, with no server and no child process. Each test walks a table and puts the input or
// result at fault in the failure message. The two parsers report through their return value, an
// output object and an error text; each row gets fresh ones, so nothing carries over from the row
// before. The keyword lookup serves twice: on requests, and to show that no local word is also a
// request.
TEST(CliOptions, ReadsHostPortModesAndTheOneRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string host;
    uint16_t port;
    bool raw, link;
    std::optional<std::string> request;
    // Rows that leave this out expect the default, so only the row with -t has to name a number.
    int timeoutSeconds = kDefaultTimeoutSeconds;
  };
  // The default port depends on --link (2203 instead of 7000), yet a port given with -p stays even
  // when --link follows it. A repeated option takes its last value: 1, then 3600, gives 3600.
  // After "--" a word such as -5 is request text, not an option.
  const Case cases[] = {
      {{}, "127.0.0.1", 7000, false, false, std::nullopt},
      {{"--link"}, "127.0.0.1", 2203, false, true, std::nullopt},
      {{"-p", "9000", "--link"}, "127.0.0.1", 9000, false, true, std::nullopt},
      {{"-h", "pc1", "-p", "7010", "--raw", "LIST0 anna(12)ORVOTEC"},
       "pc1",
       7010,
       true,
       false,
       "LIST0 anna(12)ORVOTEC"},
      {{"--host", "10.0.0.5", "--port", "65535", "NAME"}, "10.0.0.5", 65535, false, false, "NAME"},
      {{"--", "-5"}, "127.0.0.1", 7000, false, false, "-5"},
      // The words of an unquoted request, joined by one blank.
      {{"MESG0", "U1"}, "127.0.0.1", 7000, false, false, "MESG0 U1"},
      {{"LIST0", "anna(12)ORVOTEC", "-p", "7001"},
       "127.0.0.1",
       7001,
       false,
       false,
       "LIST0 anna(12)ORVOTEC"},
      {{"--", "stou", "-1"}, "127.0.0.1", 7000, false, false, "stou -1"},
      {{"-h", "::1", "NAME"}, "::1", 7000, false, false, "NAME"},
      {{"-h", "[fe80::1%eth0]"}, "fe80::1%eth0", 7000, false, false, std::nullopt},
      {{"-t", "1", "--timeout", "3600"}, "127.0.0.1", 7000, false, false, std::nullopt, 3600},
  };
  for (const Case& c : cases) {
    CliOptions o;
    std::string error;
    ASSERT_TRUE(ParseCliArgs(c.args, o, error)) << error;
    EXPECT_EQ(o.host, c.host);
    EXPECT_EQ(o.port, c.port);
    EXPECT_EQ(o.raw, c.raw);
    EXPECT_EQ(o.link, c.link);
    EXPECT_EQ(o.request, c.request);
    EXPECT_EQ(o.timeoutSeconds, c.timeoutSeconds);
  }
  CliOptions o;
  std::string error;
  ASSERT_TRUE(ParseCliArgs({"--version"}, o, error));
  EXPECT_TRUE(o.version);
}

TEST(CliOptions, RefusesWhatIsNoCommandLine) {
  // The numbers lie just outside the ranges: ports 0 and 65536 around 1 to 65535, time-outs 0 and
  // 3601 around 1 to 3600. A number must fill its whole word, so 12a and 1.5 are refused.
  const std::vector<std::vector<std::string>> bad = {
      {"-p"},        {"-p", "0"},    {"-p", "65536"},     {"-p", "12a"},
      {"-p", "-1"},  {"-h"},         {"-h", ""},          {"-h", "[]"},
      {"-x"},        {"-t"},         {"-t", "0"},         {"--timeout", "3601"},
      {"-t", "1.5"}, {"NAME\nSTOP"}, {"NAME", "a\rSTOP"}, {"--versions"},
  };
  for (const auto& args : bad) {
    CliOptions o;
    std::string error;
    EXPECT_FALSE(ParseCliArgs(args, o, error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

TEST(CliCommands, TheKeywordAWordSelects) {
  // The rows fit a search for the request's first four characters in the keywords set side by side
  // with blanks between: "T NA" lies across LIST NAME and selects LIST, where the match begins.
  // Case counts, and fewer than four characters select nothing, so NAM is no keyword.
  const std::pair<const char*, const char*> cases[] = {
      {"LIST0 anna(12)ORVOTEC", "LIST"},
      {"IST x", "LIST"},
      {"T NAME", "LIST"},
      {"E QU", "NAME"},
      {"QUIT3", "QUIT"},
      {"P st", "STOP"},
      {"STOP", "STOP"},
      {"MESG3 U1", "MESG"},
      {"SG I", "MESG"},
      {"INFO", "INFO"},
      {"list", ""},
      {"STOU", ""},
      {"NAM", ""},
      {"", ""},
  };
  for (const auto& [request, keyword] : cases)
    EXPECT_EQ(SelectedKeyword(request), keyword) << request;
}

TEST(CliCommands, LinkWordsAndNumbers) {
  struct Case {
    const char* typed;
    const char* text;
    bool expectsReply;
  };
  // A word becomes its two-digit number with the argument directly behind it: "set -1" gives 09-1.
  // Text that begins with two digits passes unchanged, even the unknown 99. Only 02 and 08 expect
  // no reply, whether typed as word or number.
  const Case cases[] = {
      {"check", "01", true},   {"goodbye", "02 ", false}, {"message abc", "03abc", true},
      {"message", "03", true}, {"close", "08", false},    {"set -1", "09-1", true},
      {"set", "09", true},     {"read", "10", true},      {"09$FF", "09$FF", true},
      {"02", "02", false},     {"08 x", "08 x", false},   {"99", "99", true},
  };
  for (const Case& c : cases) {
    LinkCommand command;
    std::string error;
    ASSERT_TRUE(ParseLinkCommand(c.typed, command, error)) << c.typed << ": " << error;
    EXPECT_EQ(command.text, c.text) << c.typed;
    EXPECT_EQ(command.expectsReply, c.expectsReply) << c.typed;
  }
  for (const char* bad : {"", "CHECK", "chek", "check now", "read 5", "1", "x1"}) {
    LinkCommand command;
    std::string error;
    EXPECT_FALSE(ParseLinkCommand(bad, command, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(CliCommands, LineBreaksAndLocalWords) {
  for (const char* broken : {"\n", "NAME\n", "NAME\rSTOP", "\r\n"})
    EXPECT_TRUE(HoldsLineBreak(broken)) << broken;
  for (const char* whole : {"", "NAME", "INFO3 \"a\" \"b\"", "x\ty"})
    EXPECT_FALSE(HoldsLineBreak(whole)) << whole;

  // Blanks around a local word are ignored, but case and further text count: QUIT and quit0 stay
  // requests for the server.
  const std::pair<const char*, LocalWord> words[] = {
      {"help", LocalWord::kHelp},    {"  help ", LocalWord::kHelp}, {"quit", LocalWord::kQuit},
      {"exit", LocalWord::kQuit},    {"QUIT", LocalWord::kNone},    {"quit0", LocalWord::kNone},
      {"help me", LocalWord::kNone}, {"", LocalWord::kNone},
  };
  for (const auto& [typed, word] : words) EXPECT_EQ(ReadLocalWord(typed), word) << typed;
  // The local words select no keyword: none of them hides a request.
  for (const char* word : {"help", "quit", "exit"}) EXPECT_EQ(SelectedKeyword(word), "") << word;
  for (const char* keyword :
       {"LIST", "NAME", "QUIT", "ERAS", "STOP", "stou", "stin", "MAIN", "INDX", "MESG", "INFO"}) {
    EXPECT_NE(SessionHelp(false).find(keyword), std::string::npos) << keyword;
  }
  for (const char* word : {"check", "goodbye", "message", "close", "set", "read"})
    EXPECT_NE(SessionHelp(true).find(word), std::string::npos) << word;
}

TEST(CliTerminalText, ControlBytesAreEscaped) {
  // The literal with the bell is split because a hex escape takes every hex digit that follows:
  // \x07b would be the one character 0x7b. The NUL row needs its length of 2, or the string would
  // end before its first character. 0x20 and 0x7e are the outermost characters left as they are.
  const std::pair<std::string, std::string> cases[] = {
      {"The server is active", "The server is active"},
      {"", ""},
      {"\x1b[2J", "\\x1b[2J"},
      {"a\x07"
       "b",
       "a\\x07b"},
      {std::string("\0x", 2), "\\x00x"},
      {"\x1f\x20\x7e\x7f", "\\x1f ~\\x7f"},
      {"C:\\dir", "C:\\dir"},  // a backslash stays as it is
      {"\t\r", "\\x09\\x0d"},
  };
  for (const auto& [line, shown] : cases) EXPECT_EQ(EscapeControlBytes(line), shown) << shown;
}

}  // namespace
