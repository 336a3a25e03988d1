// Process entry: the start order, nothing else.
#include <chrono>
#include <clocale>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/headless_start.h"
#include "app/log_failure.h"
#include "app/start_failure.h"
#include "app/status_start.h"
#include "link/form_key_dll.h"
#include "link/server_search.h"
#include "platform/netenum/application_net_enum.h"
#include "platform/sys/process_end.h"
#include "platform/sys/stop_signals.h"
#include "platform/ui/application.h"
#include "server/form_vessa.h"
#include "util/log.h"
#include "util/ui_worker.h"
#include "util/variables_form.h"

namespace {

// What the start made, taken down in order: the request server first, so that no request is
// served once the end has begun; then the status view and the link channel, each ending its
// open connections at once, whatever they are doing; then the main window (the client table
// goes after its server) and the other forms.
struct Started {
  std::unique_ptr<StatusView> statusView;
  TFormKeyDll* formKeyDll = nullptr;
  int stopTimer = -1;

  Started() = default;
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  ~Started() { TakeDown(); }
  void TakeDown() {
    if (stopTimer >= 0) ui::Application::Instance().StopTimer(stopTimer);
    stopTimer = -1;
    if (FormVessa && FormVessa->IdTCPServer1) FormVessa->IdTCPServer1->Stop();
    statusView.reset();
    if (formKeyDll) formKeyDll->TCPServerOvt.Stop();
    delete FormVessa;
    FormVessa = nullptr;
    delete formKeyDll;
    formKeyDll = nullptr;
    delete VariablesForm;
    VariablesForm = nullptr;
  }
};

// The start, in order; an exit code when the process must end before its loop runs.
std::optional<int> Start(int argc, char** argv, std::chrono::system_clock::time_point startTime,
                         Started& started) {
  ui::Application& app = ui::Application::Instance();
  app.Init(argc, argv);
  app.showMainForm = false;
  // Without a display a message box goes to the log.
  app.SetLogSink([](const std::string& text) { SaveErr(text); });
  ReportLogWriteFailures(ProgramName());

  // The orderly end, whoever asks for it (a signal; on Windows taskkill or the end of the
  // session): the loop ends and the take-down follows; nothing is saved, only "Close App..."
  // saves. When the process may go as soon as the request returns, what must not be lost is
  // done at once: the request server, the status view and the link server stopped, every
  // connection closed and logged, the tray icon removed.
  app.SetEndRequestHandler([&app, &started](ui::EndRequest when, const std::string& why) {
    SaveErr("RequestEnd: " + why);
    app.Terminate();
    if (when != ui::EndRequest::Now) return;
    // In the take-down's order.
    if (FormVessa) FormVessa->EndServing();
    started.statusView.reset();
    if (started.formKeyDll) started.formKeyDll->TCPServerOvt.Stop();
  });
  // Started first, so that a stop request also ends a message box shown during the start.
  started.stopTimer = app.StartTimer(100, [&app] {
    if (const int signal = platform::sys::TakeStopSignal())
      app.RequestEnd(ui::EndRequest::Soon, signal == SIGINT ? "SIGINT" : "SIGTERM");
  });

  FormVessa = new TFormVessa();
  PrintStartLineOnTerminal(*FormVessa);
  std::optional<int> exitCode = ReportUnreadableSettings(*FormVessa, std::cerr);
  if (!exitCode) exitCode = EndHeadlessStartWithoutListener(*FormVessa, std::cerr);
  if (exitCode) return exitCode;
  VariablesForm = new TVariablesForm();
  FormVessa->SetLogViewer(VariablesForm);
  // The link channel dialog; its creation posts the start-up notification.
  auto* formKeyDll = started.formKeyDll = new TFormKeyDll();
  formKeyDll->TCPServerOvt.SetLimits(FormVessa->ServerLimits());
  InstallServerSearch(*formKeyDll, platform::netenum::SharedApplicationNetEnum());
  FormVessa->AddTrayMenuItem("NetComm1", "Network communication...",
                             [formKeyDll] { formKeyDll->Show(); });

  // Optional, off unless the settings file asks for it (and off when it cannot be read).
  if (FormVessa->SettingsUnreadable().empty())
    started.statusView = StartStatusView(*FormVessa, formKeyDll->TCPServerOvt, startTime);

  app.HideTaskbarButton();
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const auto startTime = std::chrono::system_clock::now();
  std::setlocale(LC_ALL, "");  // NOLINT(concurrency-mt-unsafe): before any thread starts
  if (const std::optional<int> exitCode = HandleCommandLine(argc, argv, std::cout, std::cerr)) {
    return *exitCode;
  }
  EndOnUncaughtException();
  platform::sys::HoldStopSignals();  // before any thread starts

  Started started;
  try {
    if (const std::optional<int> exitCode = Start(argc, argv, startTime, started)) {
      return *exitCode;
    }
  } catch (const std::exception& e) {
    // No thread, memory or descriptor for what the start needed: what did start stops first.
    const std::string what = e.what();
    started.TakeDown();
    return ReportStartFailure(what, std::cerr);
  }
  ui::Application::Instance().Run();
  started.TakeDown();
  // A walk of the network abandoned on its worker may go on for the network's time-outs: the
  // process ends without it, and without the static destructors that would run under it. Every
  // log line is in the file already.
  if (UiWorker::ThreadsRunning() > 0 || platform::sys::EndMustSkipStaticDestructors()) {
    platform::sys::EndNow(0);
  }
  return 0;
}
