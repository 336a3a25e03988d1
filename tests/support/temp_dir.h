#pragma once
// A temporary folder of the test's own, removed with everything in it, and whole-file reads
// and writes inside it.
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

namespace testsupport {

class TempDir {
 public:
  // A fresh folder <temp>/<prefix>-XXXXXX of six random letters and digits (made by this
  // object alone: an existing one is never taken); Path() is empty when none could be made.
  explicit TempDir(const std::string& prefix = "korvath-test") {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return;
    std::random_device seed;
    std::mt19937 rng(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = prefix + "-";
      for (int i = 0; i < 6; ++i) name += kChars[rng() % (sizeof kChars - 1)];
      const std::filesystem::path dir = base / name;
      if (std::filesystem::create_directory(dir, ec)) {
        path_ = dir.string();
        return;
      }
    }
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole file, or nothing when it cannot be read.
inline std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace testsupport
