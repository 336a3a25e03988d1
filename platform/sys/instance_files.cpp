#include "platform/sys/instance_files.h"

#include <cctype>

namespace platform::sys {

namespace {

// A Windows path separates its folders with either slash.
#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
#else
constexpr std::string_view kSeparators = "/";
#endif

std::string_view FileName(std::string_view path) {
  const size_t slash = path.find_last_of(kSeparators);
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ApplicationTitle(std::string_view exePath) {
  std::string title(FileName(exePath));
  title = title.substr(0, title.find('.', 1));
  for (size_t i = 1; i < title.size(); ++i)
    title[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(title[i])));
  return title;
}

InstanceFiles InstanceFilesOf(std::string_view exePath) {
  const std::string_view file = FileName(exePath);
  const std::string dir(exePath.substr(0, exePath.size() - file.size()));
  const size_t dot = file.rfind('.');
  InstanceFiles f;
  f.section = std::string(dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot));
  f.iniPath = dir + f.section + ".ini";
  f.logPath = dir + f.section + ".TXT";
  f.tip = ApplicationTitle(exePath).substr(0, kTrayTipLength);
  return f;
}

}  // namespace platform::sys
