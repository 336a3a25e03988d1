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

TEST(FileVersionText, FileWithoutSectionHeadersIsReadFromItsNoteSegment) {
  const testsupport::TempDir tmp("korvath-ver");
  ASSERT_FALSE(tmp.Path().empty());
  const fs::path dir = tmp.Path();
  fs::path copy = dir / "no-sections";
  fs::copy_file(FIXTURE_NOTE_FLAGS, copy);
  {
    // A 64-bit little-endian fixture: clear e_shoff (at 0x28) and e_shnum, e_shstrndx (at 0x3C).
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    char ident[6] = {};
    f.read(ident, 6);
    ASSERT_EQ(std::string(ident + 1, 3), "ELF");
    ASSERT_EQ(ident[4], 2) << "the fixture is expected to be a 64-bit ELF file";
    ASSERT_EQ(ident[5], 1) << "the fixture is expected to be little-endian";
    f.seekp(0x28);
    f.write(std::string(8, '\0').data(), 8);
    f.seekp(0x3C);
    f.write(std::string(4, '\0').data(), 4);
  }
  EXPECT_EQ(FileVersionText(copy.string()), "1.2.0.8 debug special");
}

TEST(ComputeVersionText, ExecutableWithoutNote) {
  // The test executable itself carries no version note.
  ComputeVersionText();
  EXPECT_EQ(VersionText, "v.NoVersionInfo");
}
