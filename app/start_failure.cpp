#include "app/start_failure.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "app/command_line.h"
#include "platform/ui/application.h"
#include "util/log.h"

namespace {

std::string What(std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "an exception of unknown type";
}

[[noreturn]] void OnTerminate() {
  // Best effort, on whichever thread failed: no message box here, the UI may be anywhere.
  const std::string what = What(std::current_exception());
  SaveErr("Terminate: " + what + " (exit code " + std::to_string(kExitStartFailed) + ")");
  const std::string line = ProgramName() + ": ended by an uncaught failure: " + what + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(kExitStartFailed);
}

}  // namespace

int ReportStartFailure(const std::string& what, std::ostream& err) {
  SaveErr("Start: " + what + " (exit code " + std::to_string(kExitStartFailed) + ")");
  const std::string program = ProgramName();
  err << program << ": cannot start: " << what << "\n" << std::flush;
  try {
    ui::Application& app = ui::Application::Instance();
    if (app.GetBackend().Supports(ui::Capability::Desktop))
      app.MessageBox(program + " cannot start: " + what, program, ui::MessageKind::Error);
  } catch (...) {
    // The display itself may be what failed; stderr and the log have it.
  }
  return kExitStartFailed;
}

void EndOnUncaughtException() {
  std::set_terminate(OnTerminate);
}
