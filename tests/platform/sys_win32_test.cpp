// The Windows calls behind platform/sys, checked against what the system itself says in other
// ways: the environment, the file system, the module's own path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/sys/instance_files.h"
#include "platform/sys/interfaces.h"
#include "platform/sys/local_time.h"
#include "platform/sys/sys.h"
#include "platform/sys/win32/utf16.h"

namespace {

using namespace platform::sys;

// An unset variable reads as empty, because building a std::string from a null pointer is
// undefined.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

TEST(SysWin32, UserAndDomainOfTheProcessToken) {
  // Both start with a marker, so a call that reports success without writing them is caught.
  std::string user = "stale", domain = "stale";
  ASSERT_TRUE(CurrentUserAndDomain(user, domain));
  // Windows (and wine) put the logged-on user's name into USERNAME.
  if (!Env("USERNAME").empty()) {
    EXPECT_EQ(user, Env("USERNAME"));
  }
  EXPECT_FALSE(domain.empty());
  EXPECT_NE(domain, "stale");
}

TEST(SysWin32, ExecutablePathIsThisTestProgram) {
  const std::string path = ExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  // Tied to the build target's name: renaming the test program means changing this line too.
  EXPECT_EQ(std::filesystem::path(path).filename().string(), "tests_platform.exe");
  EXPECT_NE(path.find('\\'), std::string::npos) << "a Windows path: " << path;
}

// The instance files of a Windows path sit beside the executable, whichever slash it uses.
TEST(SysWin32, InstanceFilesBesideAWindowsPath) {
  struct Case {
    std::string exe, section, dir;
  };
  // The folder ends at the last separator of either kind. In "C:/mixed\\Korvath.exe" that is the
  // backslash, so the folder keeps its forward slash and the file names follow "C:/mixed\\".
  for (const Case& c :
       {Case{"C:\\Program Files\\Korvath\\Korvath.exe", "Korvath", "C:\\Program Files\\Korvath\\"},
        Case{"D:\\v1.2\\KORVATH.EXE", "KORVATH", "D:\\v1.2\\"},
        Case{"C:/mixed\\Korvath.exe", "Korvath", "C:/mixed\\"}}) {
    SCOPED_TRACE(c.exe);
    const InstanceFiles f = InstanceFilesOf(c.exe);
    EXPECT_EQ(f.section, c.section);
    EXPECT_EQ(f.iniPath, c.dir + c.section + ".ini");
    EXPECT_EQ(f.logPath, c.dir + c.section + ".TXT");
    EXPECT_EQ(f.tip, "Korvath");
  }
}

TEST(SysWin32, Utf16RoundTripAndInvalidInput) {
  // Covers UTF-8 sequences of one to four bytes. The four-byte one lies beyond U+FFFF and takes
  // two wchar_t units on Windows, so a conversion working unit by unit would break it.
  const std::string text = "K\xC3\xB6rvath \xE2\x82\xAC \xF0\x9F\x98\x80";  // ö, €, an emoji
  const std::wstring wide = Utf16(text);
  EXPECT_EQ(wide, std::wstring(L"K\u00F6rvath \u20AC \U0001F600"));
  EXPECT_EQ(Utf8(wide), text);
  EXPECT_EQ(Utf16(""), L"");
  // The literal is split after \xFF because a following b would be read as another hex digit. 0xFF
  // occurs nowhere in valid UTF-8, and its replacement is the three bytes EF BF BD, with both
  // neighbours kept.
  EXPECT_EQ(Utf8(Utf16("a\xFF"
                       "b")),
            "a\xEF\xBF\xBD"
            "b")
      << "an invalid byte becomes U+FFFD";
}

TEST(SysWin32, LoopbackIsAmongTheInterfacesThatAreUp) {
  bool loopback = false;
  for (const InterfaceAddress& a : UpInterfaceIPv4()) {
    EXPECT_FALSE(a.address.empty());
    if (a.address == "127.0.0.1") loopback = a.loopback;
  }
  EXPECT_TRUE(loopback);
}

TEST(SysWin32, LocalTimeTextsCarryTheirFields) {
  LocalTime t;
  t.year = 2031;
  t.month = 11;
  t.day = 27;
  // Agrees with the date: 27 November 2031 is a Thursday, day 4 when Sunday is 0.
  t.weekday = 4;
  t.hour = 9;
  t.minute = 42;
  t.second = 56;
  // The order and separators of a date follow the user's regional settings, so only the digits of
  // day and month are looked for.
  EXPECT_NE(ShortDateText(t).find("27"), std::string::npos) << ShortDateText(t);
  EXPECT_NE(ShortDateText(t).find("11"), std::string::npos) << ShortDateText(t);
  const std::string time = LongTimeText(t);
  // The hour is left out, since the settings decide whether it has a leading zero; minutes and
  // seconds must be joined by the separator that TimeSeparator() reports.
  EXPECT_NE(time.find("42" + TimeSeparator() + "56"), std::string::npos) << time;
  const LocalTime now = NowLocal();
  EXPECT_GE(now.year, 2024);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_LE(now.millisecond, 999);
}

}  // namespace
