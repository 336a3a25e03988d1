// Process entry: the start order, nothing else.
#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/headless_start.h"
#include "app/status_start.h"
#include "link/form_key_dll.h"
#include "link/server_search.h"
#include "platform/netenum/application_net_enum.h"
#include "platform/ui/application.h"
#include "server/form_vessa.h"
#include "util/log.h"
#include "util/variables_form.h"

namespace {

// Set by SIGTERM or SIGINT; the loop looks at it and ends in order, saving nothing.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnStopSignal(int) {
  stopRequested.store(true);
}

}  // namespace

int main(int argc, char** argv) {
  const auto startTime = std::chrono::system_clock::now();
  std::setlocale(LC_ALL, "");
  if (const std::optional<int> exitCode = HandleCommandLine(argc, argv, std::cout, std::cerr)) {
    return *exitCode;
  }
  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);

  ui::Application& app = ui::Application::Instance();
  app.Init(argc, argv);
  app.showMainForm = false;
  // Without a display a message box goes to the log.
  app.SetLogSink([](const std::string& text) { SaveErr(text); });

  // Started first, so that a stop request also ends a message box shown during the start.
  const int stopTimer = app.StartTimer(100, [&app] {
    if (stopRequested.load()) app.Terminate();
  });

  FormVessa = new TFormVessa();
  PrintStartLineOnTerminal(*FormVessa);
  if (const std::optional<int> exitCode = EndHeadlessStartWithoutListener(*FormVessa, std::cerr)) {
    delete FormVessa;
    return *exitCode;
  }
  VariablesForm = new TVariablesForm();
  FormVessa->SetLogViewer(VariablesForm);
  // The link channel dialog; its creation posts the start-up notification.
  auto* formKeyDll = new TFormKeyDll();
  formKeyDll->TCPServerOvt.SetLimits(FormVessa->ServerLimits());
  InstallServerSearch(*formKeyDll, platform::netenum::ApplicationNetEnum());
  FormVessa->AddTrayMenuItem("NetComm1", "Network communication...",
                             [formKeyDll] { formKeyDll->Show(); });

  // Optional, off unless the settings file asks for it.
  std::unique_ptr<StatusView> statusView =
      StartStatusView(*FormVessa, formKeyDll->TCPServerOvt, startTime);

  app.HideTaskbarButton();
  app.Run();
  app.StopTimer(stopTimer);
  statusView.reset();

  // Destroying the main window stops the request server and closes every connection; only then
  // do the client table and the other forms go.
  delete FormVessa;
  delete formKeyDll;
  delete VariablesForm;
  return 0;
}
