#include "app/command_line.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/sys/instance_files.h"
#include "platform/sys/sys.h"
#include "server/form_vessa.h"
#include "util/link_settings.h"
#include "util/version.h"

namespace {

void PrintHelp(const std::string& program, std::ostream& out) {
  out << "Usage: " << program << " [--help | --version]\n"
      << "\n"
      << "A registry of running application instances on TCP (the request protocol, port "
      << kDefaultPort << "\n"
      << "unless its settings say otherwise). It lives in the tray; without a display it runs\n"
      << "headless. Its settings file " << program << ".ini and its log file " << program
      << ".TXT sit beside the\n"
      << "executable, so a copy in another folder is a separate instance. SIGTERM or SIGINT\n"
      << "end it in order.\n"
      << "\n"
      << "  --help     print this text and exit\n"
      << "  --version  print the version and exit\n";
}

}  // namespace

std::string ProgramName() {
  const std::string section =
      platform::sys::InstanceFilesOf(platform::sys::ExecutablePath()).section;
  return section.empty() ? "Korvath" : section;
}

std::optional<int> HandleCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err) {
  if (argc <= 1) return std::nullopt;
  const std::string program = ProgramName();
  ComputeVersionText();
  const std::string_view arg = argv[1];
  if (argc == 2 && arg == "--help") {
    PrintHelp(program, out);
    return 0;
  }
  if (argc == 2 && arg == "--version") {
    out << program << " " << VersionText << "\n";
    return 0;
  }
  err << program << ": "
      << (argc == 2 ? "unknown option '" + std::string(arg) + "'"
                    : std::string("one option at most"))
      << "\nUsage: " << program << " [--help | --version]\n";
  return 2;
}

std::string StartLine(const std::string& program, const std::string& versionText, int32_t port,
                      const std::string& listenError, const std::string& iniPath,
                      const std::string& logPath) {
  std::string line = program + " " + versionText + ": ";
  line += listenError.empty()
              ? "listening on port " + std::to_string(port)
              : "not listening on port " + std::to_string(port) + " (" + listenError + ")";
  return line + "; settings " + iniPath + "; log " + logPath;
}

void PrintStartLineOnTerminal(const TFormVessa& form) {
  if (::isatty(STDOUT_FILENO) != 1) return;
  const std::string line = StartLine(form.SectionName(), VersionText, form.Port, form.ListenError(),
                                     form.IniPath(), form.LogPath());
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}
