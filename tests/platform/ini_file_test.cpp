// Profile files: reads with defaults, writes that keep every other line.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/ini/ini.h"
#include "tests/platform/ini_fixture.h"

namespace {

namespace ini = platform::ini;
using initest::IniTest;

TEST_F(IniTest, ReadIntegerGivesTheDefaultUnlessTheValueIsAnInteger) {
  EXPECT_EQ(ini::ReadInteger(path_, "Korvath", "Port", 7000), 7000) << "missing file";
  struct Case {
    const char* value;
    int32_t want;
  };
  const Case cases[] = {
      {"7010", 7010},
      {" 7010 ", 7010},
      {"-5", -5},
      {"+12", 12},
      {"0x1B58", 7000},
      {"0XFFFFFFFF", -1},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"abc", 7000},
      {"70a0", 7000},
      {"", 7000},
      {"70 00", 7000},
      {"2147483648", 7000},
      {"0x", 7000},
      {"0x123456789", 7000},
      {"1e3", 7000},
      {"\"7011\"", 7011},  // quotes around a value do not count
  };
  for (const Case& c : cases) {
    Put(std::string("[Korvath]\nPort=") + c.value + "\n");
    EXPECT_EQ(ini::ReadInteger(path_, "Korvath", "Port", 7000), c.want) << c.value;
  }
}

TEST_F(IniTest, SectionsAndKeysMatchWithoutCaseAndTheFirstCounts) {
  Put("; comment\nPort=1\n[Other]\nPort=2\n[ korvath ]\r\n ;Port=3\r\n  PORT = 7010\r\nPort=4\r\n"
      "[KORVATH]\nPort=5\n");
  EXPECT_EQ(ini::ReadInteger(path_, "Korvath", "Port", 0), 7010);
  EXPECT_EQ(ini::ReadInteger(path_, "other", "port", 0), 2);
  EXPECT_EQ(ini::ReadInteger(path_, "Missing", "Port", 9), 9) << "missing section";
  EXPECT_EQ(ini::ReadInteger(path_, "Korvath", "Host", 9), 9) << "missing key";
  EXPECT_EQ(ini::ReadString(path_, "Korvath", "Port", "-"), "7010");
  EXPECT_EQ(ini::ReadString(path_, "Korvath", "Host", "none"), "none");
}

TEST_F(IniTest, WriteCreatesTheFileAndTheSection) {
  ASSERT_TRUE(ini::WriteInteger(path_, "Korvath", "Port", 7000));
  EXPECT_EQ(Get(), "[Korvath]\nPort=7000\n");
  EXPECT_EQ(ini::ReadInteger(path_, "Korvath", "Port", 0), 7000);

  ASSERT_TRUE(ini::WriteString(path_, "Other", "Name", "x y"));
  EXPECT_EQ(Get(), "[Korvath]\nPort=7000\n[Other]\nName=x y\n");
}

TEST_F(IniTest, WriteReplacesTheKeyInPlaceAndKeepsEveryOtherByte) {
  const std::string before =
      "; kept\r\n[Korvath]\r\n  PORT = letters \r\nHost=a\r\n\r\n[Other]\r\nPort=1\r\nTail";
  Put(before);
  ASSERT_TRUE(ini::WriteInteger(path_, "korvath", "Port", 7010));
  EXPECT_EQ(Get(), "; kept\r\n[Korvath]\r\nPort=7010\r\nHost=a\r\n\r\n[Other]\r\nPort=1\r\nTail");

  // A new key goes after the section's last line that is not blank, with the file's line end.
  ASSERT_TRUE(ini::WriteString(path_, "Korvath", "Extra", "1"));
  EXPECT_EQ(Get(),
            "; kept\r\n[Korvath]\r\nPort=7010\r\nHost=a\r\nExtra=1\r\n\r\n[Other]\r\n"
            "Port=1\r\nTail");

  // A new section after a last line without a line end.
  ASSERT_TRUE(ini::WriteString(path_, "New", "K", "v"));
  EXPECT_EQ(Get(),
            "; kept\r\n[Korvath]\r\nPort=7010\r\nHost=a\r\nExtra=1\r\n\r\n[Other]\r\n"
            "Port=1\r\nTail\r\n[New]\r\nK=v\r\n");
}

TEST_F(IniTest, FailedWritesReportTheirErrorAndChangeNothing) {
  int err = -1;
  EXPECT_FALSE(ini::WriteInteger(dir_ + "/no/such/dir/K.ini", "Korvath", "Port", 1, &err));
  EXPECT_EQ(err, ENOENT);
  EXPECT_EQ(errno, ENOENT);

  // Names and values that would break the file's lines.
  Put("[Korvath]\nPort=1\n");
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } bad[] = {{"Korvath", "Port", "1\n[Evil]"},
             {"Korvath", "Po=rt", "1"},
             {"Kor]vath", "Port", "1"},
             {"Korvath", "", "1"},
             {"", "Port", "1"},
             {"Korvath", "[Port", "1"},
             {"Korvath", "Port\r", "1"}};
  for (const auto& b : bad) {
    err = -1;
    EXPECT_FALSE(ini::WriteString(path_, b.section, b.key, b.value, &err)) << b.key;
    EXPECT_EQ(err, EINVAL) << b.key;
  }
  EXPECT_EQ(Get(), "[Korvath]\nPort=1\n");
}

TEST_F(IniTest, ADirectoryIsNoSettingsFile) {
  EXPECT_EQ(ini::ReadInteger(dir_, "Korvath", "Port", 7000), 7000);
  const ini::Profile p = ini::Profile::Load(dir_);
  EXPECT_EQ(p.Error(), EISDIR);
  EXPECT_EQ(ini::ErrorText(p.Error()), "a folder, not a file");
  int err = 0;
  EXPECT_FALSE(ini::WriteInteger(dir_, "Korvath", "Port", 1, &err));
  EXPECT_NE(err, 0);
}

// A file that exists but is no 8-bit text of ours reads as no key, tells why, and is never
// written over: the keys in it stay for the operator to mend.
TEST_F(IniTest, AFileThatCannotBeReadAsTextSaysWhyAndIsKept) {
  const std::string utf16le("\xFF\xFE[\0K\0]\0\n\0P\0o\0r\0t\0=\0\x31\0\n\0", 22);
  const std::string utf16be("\xFE\xFF\0[\0K\0]\0\n", 10);
  for (const std::string& content : {utf16le, utf16be}) {
    Put(content);
    const ini::Profile p = ini::Profile::Load(path_);
    EXPECT_EQ(p.Error(), EILSEQ);
    EXPECT_TRUE(p.Exists());
    EXPECT_EQ(p.ReadInteger("K", "Port", 7000), 7000);
    EXPECT_EQ(ini::ErrorText(p.Error()), "UTF-16 text; save it as UTF-8 or ANSI");
    int err = 0;
    EXPECT_FALSE(ini::WriteInteger(path_, "K", "Port", 2, &err));
    EXPECT_EQ(err, EILSEQ);
    EXPECT_EQ(Get(), content);
  }

  // Over the bound (sparse, so it costs no disk): refused before a byte is read.
  Put("[K]\nPort=1\n");
  std::filesystem::resize_file(path_, (16u << 20) + 1);
  const ini::Profile big = ini::Profile::Load(path_);
  EXPECT_EQ(big.Error(), EFBIG);
  EXPECT_EQ(big.ReadInteger("K", "Port", 7000), 7000);
  EXPECT_EQ(ini::ErrorText(big.Error()), "larger than 16 MiB");

  // A UTF-8 byte order mark is text as any other; a missing file is no error.
  Put("\xEF\xBB\xBF[K]\nPort=3\n");
  const ini::Profile utf8 = ini::Profile::Load(path_);
  EXPECT_EQ(utf8.Error(), 0);
  EXPECT_EQ(utf8.ReadInteger("K", "Port", 7000), 3);
  const ini::Profile missing = ini::Profile::Load(dir_ + "/missing.ini");
  EXPECT_EQ(missing.Error(), 0);
  EXPECT_FALSE(missing.Exists());
}

}  // namespace
