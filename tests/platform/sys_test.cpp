/*
 * Checks system error texts, host name lookups, the choice of a host's domain and the file names
 * derived from an executable's path. Error texts and lookups come from the machine itself, so
 * results that vary are tested for their shape or for containing a known entry. DomainOfHost and
 * InstanceFilesOf take their inputs as strings and run through tables of worked cases. The tests
 * share no state and need no order.
 */
#include "platform/sys/sys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "platform/sys/instance_files.h"

namespace {

using namespace platform::sys;

TEST(SysErrorMessage, SystemTextWithoutTrailingStopsOrBlanks) {
  EXPECT_EQ(SysErrorMessage(ECONNREFUSED), "Connection refused");
  EXPECT_EQ(SysErrorMessage(EADDRINUSE), "Address already in use");
  // The range may include numbers without an error of their own; they must still give a text.
  for (int err = 1; err < 140; ++err) {
    const std::string text = SysErrorMessage(err);
    // Has to be an ASSERT: back() on an empty string is undefined.
    ASSERT_FALSE(text.empty()) << err;
    const char last = text.back();
    EXPECT_TRUE(last != '.' && last != ' ' && last != '\n' && last != '\r') << err << ": " << text;
  }
  EXPECT_FALSE(SysErrorMessage(987654).empty());
}

TEST(SysNames, HostNameAndItsAddresses) {
  const std::string host = HostName();
  ASSERT_FALSE(host.empty());
  EXPECT_LE(host.size(), 256u);
  EXPECT_EQ(host.find('\0'), std::string::npos);

  // localhost may resolve to several addresses, so the IPv4 loopback only has to be among them.
  const auto local = ResolveIPv4("localhost");
  EXPECT_NE(std::find(local.begin(), local.end(), "127.0.0.1"), local.end());
  EXPECT_EQ(ResolveIPv4("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
  EXPECT_TRUE(ResolveIPv4("").empty());
}

TEST(SysNames, ReverseLookup) {
  // The loopback address has a name in every usual hosts file.
  EXPECT_FALSE(ReverseLookupIPv4("127.0.0.1").empty());
  // Text that is no IPv4 address, an octet above 255 and an IPv6 address all give an empty name.
  for (const char* bad : {"", "not an address", "300.1.1.1", "::1"}) {
    EXPECT_EQ(ReverseLookupIPv4(bad), "") << bad;
  }
}

TEST(SysProcess, DomainOfHost) {
  struct Case {
    const char* canonical;
    const char* nis;
    const char* want;
  };
  // What follows the first dot of the canonical name wins, then the NIS domain unless it is empty
  // or "(none)", then the host name. "pc7." has nothing after its dot, so it falls through to
  // "pc7".
  for (const Case& c :
       {Case{"pc7.corp.example.net", "", "corp.example.net"}, Case{"pc7.corp", "nisdomain", "corp"},
        Case{"pc7", "nisdomain", "nisdomain"}, Case{"pc7", "(none)", "pc7"}, Case{"pc7", "", "pc7"},
        Case{"pc7.", "(none)", "pc7"}, Case{"", "", "pc7"}}) {
    EXPECT_EQ(DomainOfHost(c.canonical, c.nis, "pc7"), c.want) << c.canonical << " / " << c.nis;
  }
}

// The window and the application name an instance's files with this one rule; the cases are
// the ones where a hand-written copy of it went wrong: a dot in the folder, a leading dot, a
// path without a folder, a title longer than the tray keeps.
TEST(SysInstanceFiles, NamedAfterTheExecutablesFileName) {
  struct Case {
    std::string exe, section, dir, tip;
  };
  const std::string longName = "K" + std::string(200, 'O') + ".bin";
  // The section loses only the last extension, and a leading dot does not start one. The tip is
  // cut further and lower-cased after its first character: "korvath.v1.x" gives section
  // "korvath.v1" but tip "korvath".
  for (const Case& c : {Case{"/opt/Korvath", "Korvath", "/opt/", "Korvath"},
                        Case{"/opt/v1.2/KORVATH.BIN", "KORVATH", "/opt/v1.2/", "Korvath"},
                        Case{"/opt/korvath.v1.x", "korvath.v1", "/opt/", "korvath"},
                        Case{"/opt/.Korvath", ".Korvath", "/opt/", ".korvath"},
                        Case{"/opt/.Korvath.x", ".Korvath", "/opt/", ".korvath"},
                        Case{"Korvath.exe", "Korvath", "", "Korvath"},
                        Case{"/" + longName, longName.substr(0, 201), "/",
                             "K" + std::string(kTrayTipLength - 1, 'o')}}) {
    SCOPED_TRACE(c.exe);
    const InstanceFiles f = InstanceFilesOf(c.exe);
    EXPECT_EQ(f.section, c.section);
    EXPECT_EQ(f.iniPath, c.dir + c.section + ".ini");
    EXPECT_EQ(f.logPath, c.dir + c.section + ".TXT");
    EXPECT_EQ(f.tip, c.tip);
    EXPECT_EQ(ApplicationTitle(c.exe).substr(0, kTrayTipLength), c.tip);
  }
  // The title itself is not shortened: K and 200 letters make 201, while the tip stops at
  // kTrayTipLength.
  EXPECT_EQ(ApplicationTitle("/opt/" + longName).size(), 201u);
}

}  // namespace
