#pragma once
// The profile file tests' fixture: a settings file in a temporary folder of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/temp_dir.h"

namespace initest {

class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.Path().empty());
    dir_ = tmp_.Path();
    path_ = tmp_.File("Korvath.ini");
  }
  // A test may leave the folder read-only; the folder's removal needs it writable again.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
  }
  void Put(const std::string& content) { testsupport::WriteFile(path_, content); }
  std::string Get() const { return testsupport::ReadFile(path_).value_or(""); }
  testsupport::TempDir tmp_{"korvath-ini"};
  std::string dir_, path_;
};

}  // namespace initest
