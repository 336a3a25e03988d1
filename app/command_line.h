#pragma once
// The command line: Korvath takes no options that change what it does, only --help and
// --version, which print and end the process. Started from a terminal it prints one start
// line. Main thread, before and right after the forms are created.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

class TFormVessa;

// Handles the arguments: --help or --version prints to `out` and gives the exit code 0;
// anything else is refused on `err` with 2. Nothing (run as usual) when there are no
// arguments. The texts name the program after the running executable.
std::optional<int> HandleCommandLine(int argc, char** argv, std::ostream& out, std::ostream& err);

// The start line: the program and version, the port it listens on or why it does not, and
// the paths of its settings and log files.
std::string StartLine(const std::string& program, const std::string& versionText, int32_t port,
                      const std::string& listenError, const std::string& iniPath,
                      const std::string& logPath);

// The settings section of the running executable, which names the program in its messages.
std::string ProgramName();

// Prints the start line of the created main window to stdout when stdout is a terminal.
void PrintStartLineOnTerminal(const TFormVessa& form);
