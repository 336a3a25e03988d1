// The version note of an ELF file that has lost its section headers (Linux: Windows keeps the
// version in a resource).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"
#include "util/version.h"

namespace fs = std::filesystem;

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
