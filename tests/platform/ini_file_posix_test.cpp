// Profile files and what Linux adds: file modes, symbolic links, folders that take no new files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/ini/ini.h"
#include "tests/platform/ini_fixture.h"

namespace {

namespace ini = platform::ini;
using initest::IniTest;

TEST_F(IniTest, WriteKeepsTheFilesModeAndWritesThroughALink) {
  Put("[Korvath]\nPort=1\n");
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  const std::string link = dir_ + "/link.ini";
  ASSERT_EQ(::symlink(path_.c_str(), link.c_str()), 0);
  ASSERT_TRUE(ini::WriteInteger(link, "Korvath", "Port", 2));
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Get(), "[Korvath]\nPort=2\n");
}

TEST_F(IniTest, AFileThatMayNotBeWrittenIsReportedAndKept) {
  Put("[Korvath]\nPort=1\n");
  if (::geteuid() != 0) {  // root writes anywhere
    ASSERT_EQ(::chmod(path_.c_str(), 0400), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
    int err = 0;
    EXPECT_FALSE(ini::WriteInteger(path_, "Korvath", "Port", 2, &err));
    EXPECT_EQ(err, EACCES);
  }
  EXPECT_EQ(Get(), "[Korvath]\nPort=1\n");
}

}  // namespace
