#include "server/server_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/server/server_fixture.h"

namespace {

using namespace servertest;
using namespace std::chrono_literals;

class ServerSettingsTest : public LoggedTest {
 protected:
  ServerSettings Read(const std::string& section) {
    testsupport::WriteFile(dir_.File("Korvath.ini"), "[Korvath]\nPort=7000\n" + section);
    return ReadServerSettings(dir_.File("Korvath.ini"), "Korvath");
  }
};

TEST_F(ServerSettingsTest, NumberKeysTakeAPositiveIntegerElseTheDefaultWithALogLine) {
  struct Case {
    const char* line;    // the key's line in the section
    int32_t want;        // MaxConnections read
    const char* logged;  // the log line it gives, or nothing
  };
  const std::vector<Case> cases = {
      {"", 4096, nullptr},
      {"MaxConnections=100\n", 100, nullptr},
      {"maxconnections = 7 \n", 7, nullptr},  // keys match in any case, blanks do not count
      {"MaxConnections=2147483647\n", 2147483647, nullptr},
      {"MaxConnections=\n", 4096, nullptr},  // an empty value is a missing one
      {"MaxConnections=0\n", 4096,
       "ReadIni: MaxConnections=0 is not a positive integer, using 4096"},
      {"MaxConnections=-5\n", 4096,
       "ReadIni: MaxConnections=-5 is not a positive integer, using 4096"},
      {"MaxConnections=abc\n", 4096,
       "ReadIni: MaxConnections=abc is not a positive integer, using 4096"},
      {"MaxConnections=0x10\n", 4096,
       "ReadIni: MaxConnections=0x10 is not a positive integer, using 4096"},
      {"MaxConnections=2147483648\n", 4096,
       "ReadIni: MaxConnections=2147483648 is not a positive integer, using 4096"},
      {"MaxConnections=99999999999999999999\n", 4096,
       "ReadIni: MaxConnections=99999999999999999999 is not a positive integer, using 4096"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    InitLogFile(dir_.File("Korvath.TXT"), "LOG-FILE Korvath");
    const ServerSettings s = Read(c.line);
    EXPECT_EQ(s.maxConnections, c.want);
    if (c.logged) {
      EXPECT_EQ(LogLines(), std::vector<std::string>{c.logged});
    } else {
      EXPECT_TRUE(LogLines().empty()) << LogLines().front();
    }
  }
  // The other number keys follow the same rule.
  const ServerSettings s = Read("LineTimeout=5\nLogLimitMB=1\n");
  EXPECT_EQ(s.lineTimeoutSeconds, 5);
  EXPECT_EQ(s.logLimitMB, 1);
  const ServerSettings bad = Read("LineTimeout=-1\nLogLimitMB=x\n");
  EXPECT_EQ(bad.lineTimeoutSeconds, 30);
  EXPECT_EQ(bad.logLimitMB, 64);
  EXPECT_TRUE(Logged("ReadIni: LineTimeout=-1 is not a positive integer, using 30"));
  EXPECT_TRUE(Logged("ReadIni: LogLimitMB=x is not a positive integer, using 64"));
}

TEST_F(ServerSettingsTest, TheLimitsFollowTheSettingsAndABadAllowFromRefusesEveryone) {
  const ServerSettings none = ReadServerSettings(dir_.File("missing.ini"), "Korvath");
  EXPECT_EQ(none.maxConnections, 4096);
  EXPECT_EQ(none.lineTimeoutSeconds, 30);
  EXPECT_EQ(none.logLimitMB, 64);
  EXPECT_EQ(none.allowFrom, "");
  const platform::tcp::TcpServerLimits open = ConnectionLimits(none);
  EXPECT_EQ(open.maxConnections, 4096u);
  EXPECT_EQ(open.lineTimeout, 30s);
  EXPECT_EQ(open.writeTimeout, 30s);
  EXPECT_TRUE(open.allowFrom.AllowsAll());
  EXPECT_FALSE(open.refuseAll);

  const ServerSettings set = Read("MaxConnections=9\nLineTimeout=4\nAllowFrom=10.0.0.0/8 ::1\n");
  const platform::tcp::TcpServerLimits limits = ConnectionLimits(set);
  EXPECT_TRUE(Logged("ReadIni: AllowFrom=10.0.0.0/8 ::1"));
  EXPECT_EQ(limits.maxConnections, 9u);
  EXPECT_EQ(limits.lineTimeout, 4s);
  EXPECT_TRUE(limits.allowFrom.Allows("10.1.1.1"));
  EXPECT_TRUE(limits.allowFrom.Allows("::1"));
  EXPECT_FALSE(limits.allowFrom.Allows("127.0.0.1"));
  EXPECT_FALSE(limits.refuseAll);

  const platform::tcp::TcpServerLimits bad =
      ConnectionLimits(Read("AllowFrom=10.0.0.1, 10.0.0.0/33\n"));
  EXPECT_TRUE(bad.refuseAll);
  EXPECT_TRUE(Logged(
      "ReadIni: AllowFrom: '10.0.0.0/33' is not an address or range; every connection is refused"));

  // A list of separators alone names nobody: not a door left open.
  for (const char* line : {"AllowFrom=,\n", "AllowFrom=, ,\t,\n"}) {
    SCOPED_TRACE(line);
    const platform::tcp::TcpServerLimits nobody = ConnectionLimits(Read(line));
    EXPECT_TRUE(nobody.refuseAll);
  }
  EXPECT_TRUE(
      Logged("ReadIni: AllowFrom: ',' names no address or range; every connection is "
             "refused"));
}

TEST_F(ServerSettingsTest, APortThatDoesNotParseGivesTheDefaultWithALogLine) {
  struct Case {
    std::string value;  // the value after "Port="
    int32_t want;
    std::string logged;  // the log line, or empty for none
  };
  const std::string fallback = " is not a port from 1 to 65535, using 7000";
  const std::vector<Case> cases = {
      {"17380", 17380, ""},
      {" 17380 ", 17380, ""},
      {"", 7000, ""},
      {"17380 ; comment", 7000, "ReadIni: Port=17380 ; comment" + fallback},
      {"17380.0", 7000, "ReadIni: Port=17380.0" + fallback},
      {std::string("17380\0", 6), 7000, "ReadIni: Port=17380?" + fallback},
      {"70000", 7000, "ReadIni: Port=70000" + fallback},
      {"0", 7000, "ReadIni: Port=0" + fallback},
      {"-5", 7000, "ReadIni: Port=-5" + fallback},
      {"abc", 7000, "ReadIni: Port=abc" + fallback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    InitLogFile(dir_.File("Korvath.TXT"), "LOG-FILE Korvath");
    testsupport::WriteFile(dir_.File("Korvath.ini"), "[Korvath]\nPort=" + c.value + "\n");
    const platform::ini::Profile ini = platform::ini::Profile::Load(dir_.File("Korvath.ini"));
    EXPECT_EQ(ReadPortSetting(ini, "Korvath", 7000), c.want);
    EXPECT_EQ(LogLines(),
              c.logged.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.logged});
  }
}

// Settings that cannot be read may hold an AllowFrom or a MaxConnections nobody can know: every
// peer is refused, and the log says which file and why.
TEST_F(ServerSettingsTest, ASettingsFileThatCannotBeReadRefusesEveryPeer) {
  const std::string path = dir_.File("Korvath.ini");
  testsupport::WriteFile(path, std::string("\xFF\xFE[\0K\0]\0", 8));
  const ServerSettings s = ReadServerSettings(path, "Korvath");
  EXPECT_EQ(s.unreadable, "UTF-16 text; save it as UTF-8 or ANSI");
  EXPECT_TRUE(Logged("ReadIni: " + path +
                     " cannot be read (UTF-16 text; save it as UTF-8 or ANSI); every connection "
                     "is refused"));
  const platform::tcp::TcpServerLimits limits = ConnectionLimits(s);
  EXPECT_TRUE(limits.refuseAll);
  EXPECT_EQ(limits.maxConnections, 4096u);
}

}  // namespace
