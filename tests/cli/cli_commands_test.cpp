// The command line of korvath-cli, and what it knows of the commands of both protocols.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/commands.h"

namespace {

TEST(CliOptions, ReadsHostPortModesAndTheOneRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string host;
    uint16_t port;
    bool raw, link;
    std::optional<std::string> request;
  };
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
  }
}

TEST(CliOptions, RefusesWhatIsNoCommandLine) {
  const std::vector<std::vector<std::string>> bad = {
      {"-p"}, {"-p", "0"}, {"-p", "65536"}, {"-p", "12a"},      {"-p", "-1"},
      {"-h"}, {"-h", ""},  {"-x"},          {"--timeout", "3"}, {"NAME", "stin"},
  };
  for (const auto& args : bad) {
    CliOptions o;
    std::string error;
    EXPECT_FALSE(ParseCliArgs(args, o, error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

TEST(CliCommands, TheKeywordAWordSelects) {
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

}  // namespace
