#pragma once
// The main window: the client grid, the summary and status lines, the port field, the tray icon
// and its menu. It owns the request server and is the server's status display: connection
// threads hand it copies of what to show, which it applies on the UI thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ui/controls.h"
#include "server/display.h"
#include "server/request_server.h"
#include "util/notify.h"

inline constexpr int32_t kDefaultPort = 7000;

class TFormVessa : public ui::Form, public StatusDisplay {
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
  void WriteIni();
  // Takes the port field as the new port and restarts the request server on it. False when the
  // field holds no valid port (reported, nothing changed); a failed start still gives true.
  bool SetPort();
  void CheckConnections();
  void UpdateTrayIcon();
  void RefreshStatus();
  static bool GetUserAndDomain(std::string& user, std::string& domain);

  // Adds an item to the tray menu, above "Close App...".
  void AddTrayMenuItem(std::string name, std::string caption, std::function<void()> onClick);
  // Replaces the walk of the network neighbourhood that "Show Net" runs (by default the SMB
  // neighbourhood into trvNetwork).
  void SetNetworkWalk(std::function<void(TFormVessa&)> walk) { networkWalk_ = std::move(walk); }
  // The log viewer that the tray menu's "Log..." shows.
  void SetLogViewer(ui::Form* viewer) { logViewer_ = viewer; }

  // StatusDisplay, called from connection threads: the values are kept in a small pending set
  // and applied by one posted flush, so a busy server cannot flood the UI thread.
  void ShowCommandWord(const std::string& word) override;
  void ShowStatusNumber(uint32_t value) override;
  void ShowGridRow(int row, const GridCells& cells, int rowCount) override;
  void BlankGridRow(int row) override;
  void ShowSummary(const std::string& text) override;
  void ShowTrayConnected(bool connected) override;

  const Options& Settings() const { return options_; }
  const std::string& IniPath() const { return iniPath_; }
  const std::string& LogPath() const { return logPath_; }
  const std::string& SectionName() const { return section_; }
  // Why the request server does not listen after the last SetPort; empty while it listens.
  const std::string& ListenError() const { return listenError_; }

  // The port setting: what the server listens on, the field shows and the settings file keeps.
  int32_t Port = kDefaultPort;

  ui::Label Label2{this, "Label2"};
  ui::Label Label1{this, "Label1"};
  ui::StringGrid StringGridClients{this, "StringGridClients", 7, 2};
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
  struct PendingRow {
    bool blank = false;
    GridCells cells;
  };
  // What the connection threads have handed over and the UI thread has not applied yet.
  struct Pending {
    std::optional<std::string> commandWord;
    std::optional<uint32_t> statusNumber;
    std::optional<std::string> summary;
    std::optional<bool> trayConnected;
    std::map<int, PendingRow> rows;
    int rowCount = 0;
  };
  // Shared with the posted closures, which may outlive the form in the queue.
  struct Channel {
    std::mutex mutex;
    Pending pending;
    bool flushPosted = false;
    TFormVessa* form = nullptr;  // UI thread only; cleared by the destructor
  };
  // What NotifyMainWindow reaches from any thread. One for the process, never destroyed while
  // threads run, so a notification racing with the window's end finds no window rather than
  // freed memory.
  class Target : public MainWindowTarget {
   public:
    static Target& Instance();
    void Attach(std::shared_ptr<Channel> channel);
    void Detach(const std::shared_ptr<Channel>& channel);
    bool HandleAllocated() const override;
    void PostNotification(uint32_t w, int32_t l) override;

   private:
    mutable std::mutex mutex_;
    std::shared_ptr<Channel> channel_;
  };

  void BuildControls();
  // Applies `change` to the pending set under its lock, and posts a flush unless one is
  // already queued.
  template <class Change>
  void ChangePending(Change change);
  static void Flush(const std::shared_ptr<Channel>& channel);
  void Apply(Pending& p);
  std::optional<int32_t> PortFromField();

  Options options_;
  std::string iniPath_, logPath_, section_, tip_;
  std::string listenError_;
  std::shared_ptr<Channel> channel_ = std::make_shared<Channel>();
  bool trayConnected_ = false;
  std::string user_;  // kept from the previous refresh when the account lookup fails
  std::function<void(TFormVessa&)> networkWalk_;
  ui::Form* logViewer_ = nullptr;
};

// The process's main window, created by the start-up.
extern TFormVessa* FormVessa;
