#include "app/log_failure.h"

#include <cstdio>

#include "platform/ui/application.h"
#include "util/log.h"

std::string LogWriteFailureText(const std::string& program, const std::string& path,
                                const std::string& error) {
  return "The log file " + path + " cannot be written: " + error + ". " + program +
         " goes on; the lines of this run are kept in memory (Log... in the tray menu).";
}

void ReportLogWriteFailures(const std::string& program) {
  SetLogWriteFailureReporter([program](const std::string& path, const std::string& error) {
    const std::string text = LogWriteFailureText(program, path, error);
    ui::Application& app = ui::Application::Instance();
    if (!app.GetBackend().Supports(ui::Capability::Desktop)) {
      const std::string line = program + ": " + text + "\n";
      std::fputs(line.c_str(), stderr);
      std::fflush(stderr);
    }
    app.Post([text, program] {
      ui::Application::Instance().MessageBox(text, program, ui::MessageKind::Warning);
    });
  });
}
