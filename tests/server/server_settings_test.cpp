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
}

}  // namespace
