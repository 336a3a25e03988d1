#include "util/version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

TEST(FileVersionText, FixtureExecutables) {
  struct Case {
    const char* path;
    std::string text;
  } cases[] = {
      {FIXTURE_NO_NOTE, "NoVersionInfo"},
      {FIXTURE_NOTE_40000, "3.40000.0.65535"},
      // flags 53 = debug, patched, inferred, special: only debug and special add a word
      {FIXTURE_NOTE_FLAGS, "1.2.0.8 debug special"},
      {FIXTURE_NOTE_ALL, "0.0.0.0 debug beta private special"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileVersionText(c.path), c.text) << c.path;
}

TEST(FileVersionText, UnreadableOrForeignFiles) {
  const testsupport::TempDir tmp("korvath-ver");
  ASSERT_FALSE(tmp.Path().empty());
  const fs::path dir = tmp.Path();
  {
    std::ofstream(dir / "text.txt") << "not an executable\n";
    std::ofstream(dir / "short") << "\x7f"
                                    "EL";
    // An ELF identification whose headers point past the end of the file.
    std::ofstream(dir / "truncated", std::ios::binary) << std::string(
                                                              "\x7f"
                                                              "ELF\x02\x01\x01",
                                                              7)
                                                       << std::string(9, '\0');
  }
  for (const char* name : {"text.txt", "short", "truncated", "missing"}) {
    EXPECT_EQ(FileVersionText((dir / name).string()), "NoVersionInfo") << name;
  }
  EXPECT_EQ(FileVersionText(dir.string()), "NoVersionInfo") << "a folder";
}

TEST(ComputeVersionText, ExecutableWithoutNote) {
  // The test executable itself carries no version note.
  ComputeVersionText();
  EXPECT_EQ(VersionText, "v.NoVersionInfo");
}
