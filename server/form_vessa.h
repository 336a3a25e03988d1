#pragma once
// The main window: the client grid, the summary and status lines, the port field, the tray icon
// and its menu. It owns the request server, whose status display is the window's display
// channel: connection threads hand the channel copies of what to show, and the window applies
// them on the UI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/netenum/net_enum.h"
#include "platform/sys/instance_files.h"
#include "platform/ui/controls.h"
#include "server/display.h"
#include "server/display_channel.h"
#include "server/network_browser.h"
#include "server/request_server.h"
#include "server/server_settings.h"
#include "util/cursor.h"
#include "util/link_settings.h"
#include "util/notify.h"
#include "util/ui_worker.h"

class TFormVessa : public ui::Form {
 public:
  struct Options {
    // Path of the executable the settings and log files are named after; empty: the running
    // executable.
    std::string exePath;
    // The port used when the settings file has none (tests pick a free one).
    int32_t defaultPort = kDefaultPort;
  };

  // Runs FormCreate: starts the log, reads the settings, starts the request server and adds the
  // tray icon. Registers the window for NotifyMainWindow once it is complete.
  TFormVessa();
  explicit TFormVessa(Options options);
  // Stops the request server (closing every connection) before anything else goes.
  ~TFormVessa() override;
  // What of the end must not wait for the window's destruction (the session ends, and the
  // process may go at any moment after): the request server stopped, every connection closed
  // and its end logged, and the tray icon removed. Nothing is saved; the window and the server
  // object stay for the destructor. Again does nothing more.
  void EndServing();

  // Handlers, named after the control and the event.
  void FormCreate();
  void FormShow();
  void FormClose(ui::CloseAction& action);
  void FormResize();
  void LabeledEdit1KeyUp(int key);
  void BitBtn1Click();
  void BitBtn2Click();
  void BitBtn3Click();
  void Options1Click();
  void CloseApp1Click();
  void LogItemClick();
  void TimerOpenTimer();
  void TrayIcon1MouseDown(ui::MouseButton button, int x, int y);
  // The notification message: (1, 0) is the start-up notification; others are ignored.
  void WMNotify(uint32_t w, int32_t l);

  void ReadIni();
  // False when the port could not be saved: logged, and the reason kept for the message.
  bool WriteIni();
  // Takes the port field as the new port and restarts the request server on it. False when the
  // field holds no valid port (reported, nothing changed); a failed start still gives true.
  bool SetPort();
  void CheckConnections();
  void UpdateTrayIcon();
  // Sets the caption at once and fills the status list (the addresses and the port) once a
  // worker has resolved the addresses: the host name lookup never holds up the UI thread.
  void RefreshStatus();
  // Whether the status list still waits for the worker of the latest RefreshStatus.
  bool StatusRefreshPending() const { return statusWorker_.Pending(); }
  static bool GetUserAndDomain(std::string& user, std::string& domain);

  // Adds an item to the tray menu, above "Close App...".
  void AddTrayMenuItem(std::string name, std::string caption, std::function<void()> onClick);
  // The network that "Show Net" walks (by default the application's, ApplicationNetEnum) and
  // the clock of its timing lines. The walk's worker shares `net`, so it lives as long as an
  // abandoned walk still uses it.
  void SetNetEnum(std::shared_ptr<platform::netenum::NetEnum> net, TickSource ticks = TickCountMs);
  // Whether a "Show Net" walk runs: its worker walks, the hourglass shows and the button is
  // disabled until its result has filled the tree. A click meanwhile starts no second walk.
  bool WalkPending() const { return walkWorker_.Pending(); }
  // The log viewer that the tray menu's "Log..." shows.
  void SetLogViewer(ui::Form* viewer) { logViewer_ = viewer; }

  // The request server's status display (the display channel): any thread; what it is handed
  // reaches the window in one posted flush.
  StatusDisplay& Display() { return *display_; }

  const Options& Settings() const { return options_; }
  const std::string& IniPath() const { return files_.iniPath; }
  const std::string& LogPath() const { return files_.logPath; }
  const std::string& SectionName() const { return files_.section; }
  // The bounds both servers apply, read by ReadIni.
  const platform::tcp::TcpServerLimits& ServerLimits() const { return serverLimits_; }
  // Why the settings file could not be read at start (every peer is then refused); empty when
  // it was read or is missing.
  const std::string& SettingsUnreadable() const { return serverSettings_.unreadable; }
  // Why the request server does not listen after the last SetPort; empty while it listens.
  const std::string& ListenError() const { return listenError_; }

  // The port setting: what the server listens on, the field shows and the settings file keeps.
  int32_t Port = kDefaultPort;

  ui::Label Label2{this, "Label2"};
  ui::Label Label1{this, "Label1"};
  ui::StringGrid StringGridClients{this, "StringGridClients", kGridColumns, 2};
  ui::Button BitBtn3{this, "BitBtn3"};
  ui::TreeView trvNetwork{this, "trvNetwork"};
  ui::ListBox ListBox2{this, "ListBox2"};
  ui::Label Label5{this, "Label5"};
  ui::Edit LabeledEdit1{this, "LabeledEdit1"};
  ui::Button BitBtn2{this, "BitBtn2"};
  ui::Button BitBtn1{this, "BitBtn1"};
  ui::PopupMenu popUpOptions{this, "popUpOptions"};
  ui::Timer TimerOpen{this, "TimerOpen"};
  ui::TrayIcon TrayIcon1{this, "TrayIcon1"};
  // Declared after the controls so that it goes first: the server and its threads end before
  // any control does.
  std::unique_ptr<RequestServer> IdTCPServer1;

 private:
  // What NotifyMainWindow reaches from any thread. One for the process, never destroyed while
  // threads run, so a notification racing with the window's end finds no window rather than
  // freed memory.
  class Target : public MainWindowTarget {
   public:
    static Target& Instance();
    void Attach(std::shared_ptr<DisplayChannel> channel, TFormVessa* form);
    void Detach(const std::shared_ptr<DisplayChannel>& channel);
    bool HandleAllocated() const override;
    void PostNotification(uint32_t w, int32_t l) override;

   private:
    mutable std::mutex mutex_;
    std::shared_ptr<DisplayChannel> channel_;
    TFormVessa* form_ = nullptr;
  };

  void BuildControls();
  // UI thread: applies what the display channel collected.
  void Apply(DisplayChanges& p);
  void ApplyRows(const DisplayChanges& p);
  std::optional<int32_t> PortFromField();
  void ShowStatusAddresses(const std::vector<std::string>& addresses);

  Options options_;
  platform::sys::InstanceFiles files_;
  ServerSettings serverSettings_;
  platform::tcp::TcpServerLimits serverLimits_;
  std::string listenError_;
  std::string writeError_;  // why the last WriteIni failed
  std::shared_ptr<DisplayChannel> display_;
  bool trayConnected_ = false;
  std::string user_;  // kept from the previous refresh when the account lookup fails
  std::shared_ptr<platform::netenum::NetEnum> netEnum_;  // null: the application's
  TickSource walkTicks_ = TickCountMs;
  std::optional<HourGlassCursor> walkBusy_;  // while a walk runs
  ui::Form* logViewer_ = nullptr;
  // Last: gone first, so no result reaches a form being destroyed. An abandoned walk goes on
  // on its own thread, holding only what it was given.
  UiWorker statusWorker_;
  UiWorker walkWorker_;
};

// The process's main window, created by the start-up.
extern TFormVessa* FormVessa;
