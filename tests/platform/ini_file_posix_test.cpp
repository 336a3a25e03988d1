// Profile files and what Linux adds: file modes, symbolic links, folders that take no new files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/ini/ini.h"
#include "tests/platform/ini_fixture.h"
#include "tests/support/unprivileged.h"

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
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  {
    testsupport::Unprivileged nobody;
    ASSERT_TRUE(nobody.Ok());
    int err = 0;
    EXPECT_FALSE(ini::WriteInteger(path_, "Korvath", "Port", 2, &err));
    EXPECT_EQ(err, EACCES);
    EXPECT_EQ(ini::ErrorText(err), "Permission denied (13)");
  }
  EXPECT_EQ(Get(), "[Korvath]\nPort=1\n");
}

// What only a POSIX system puts in a settings file's place: a file its reader may not open, and
// a FIFO, which must not hold the start until some writer comes.
TEST_F(IniTest, AFileWithoutReadPermissionOrAFifoReadsAsNoKeyAndSaysWhy) {
  Put("[Korvath]\nPort=1\nAllowFrom=127.0.0.1\n");
  ASSERT_EQ(::chmod(path_.c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);  // only the file's own mode refuses
  {
    testsupport::Unprivileged nobody;
    ASSERT_TRUE(nobody.Ok());
    const ini::Profile p = ini::Profile::Load(path_);
    EXPECT_EQ(p.Error(), EACCES);
    EXPECT_TRUE(p.Exists());
    EXPECT_EQ(p.ReadString("Korvath", "AllowFrom", "none"), "none");
  }

  const std::string fifo = dir_ + "/fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const ini::Profile f = ini::Profile::Load(fifo);  // returns at once: no writer is waited for
  EXPECT_EQ(f.Error(), EINVAL);
  EXPECT_EQ(ini::ErrorText(f.Error()), "not a regular file");
  EXPECT_EQ(f.ReadInteger("Korvath", "Port", 7000), 7000);
  int err = 0;
  EXPECT_FALSE(ini::WriteInteger(fifo, "Korvath", "Port", 2, &err));
  EXPECT_EQ(err, EINVAL);
}

}  // namespace
