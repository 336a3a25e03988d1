// The client side of the SMB enumeration test, run inside the test's client namespace. Prints
// what it sees, one fact a line, for the test to check:
//   netenum_smb_probe list                 every entry through the SMB layer, walked down to
//                                          the shares: "ENTRY <depth> <usage> <name>", and
//                                          "ERROR <depth> <container>: <why>"
//   netenum_smb_probe shownet LOGDIR       a real "Show Net": "LOG <line>" for its log lines,
//                                          then "NODE <depth> <open 0/1> <text>" (open:
//                                          expanded, with children)
//   netenum_smb_probe uiwalk LOGDIR        "Show Net" of the main window on its worker while the
//                                          UI thread's loop runs: "LOG" and "NODE" lines as
//                                          shownet, then "WALK <ms>", "STALL <ms>" (the longest
//                                          gap between ticks of a 10 ms timer on the UI thread
//                                          during the walk) and "NAME <count> <median ms> <max
//                                          ms>" (a request client's NAME round trips meanwhile)
//   netenum_smb_probe search PORT LOGDIR   a real "Auto" search for a link server on PORT:
//                                          "LOG <line>", then "HOST <host field>"
//   netenum_smb_probe uisearch PORT LOGDIR "Auto" of the link channel dialog on its worker
//                                          while the UI thread's loop runs: "LOG" and "HOST"
//                                          lines as search, then "SEARCH <ms>", and "STALL"
//                                          and "NAME" as uiwalk
//   netenum_smb_probe open KIND NAME       opens a workgroup or server of that name through
//                                          the layer: "OPENED <entries>" or "FAILED <why>",
//                                          then "MS <elapsed milliseconds>"
//   netenum_smb_probe serve PORT           a link server on PORT until standard input ends
//                                          (at most five minutes); "READY" once it listens
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/form_key_dll.h"
#include "link/link_server.h"
#include "link/server_search.h"
#include "platform/netenum/smb_net_enum.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "server/form_vessa.h"
#include "server/network_browser.h"
#include "tests/support/wire.h"
#include "util/link_settings.h"
#include "util/log.h"

using namespace platform::netenum;

namespace {

SmbNetEnum::Options ProbeOptions() {
  SmbNetEnum::Options o;
  o.timeoutMs = 5000;
  if (const char* d = std::getenv("NETENUM_SMB_DEBUG")) o.debugLevel = std::atoi(d);
  return o;
}

void List(SmbNetEnum& net, const Entry* container, int depth) {
  Handle h = net.Open(container);
  if (h == kNoHandle) {
    std::cout << "ERROR " << depth << " " << (container ? container->remoteName : "") << ": "
              << net.LastError() << "\n";
    return;
  }
  std::vector<Entry> entries;
  EnumResult r = net.Enumerate(h, 1 << 20, entries);
  net.Close(h);
  if (r != EnumResult::Ok && r != EnumResult::NoMoreItems) {
    std::cout << "ERROR " << depth << " " << (container ? container->remoteName : "")
              << ": enumeration failed\n";
    return;
  }
  for (const Entry& e : entries) {
    std::cout << "ENTRY " << depth + 1 << " " << e.usage << " " << e.remoteName << "\n";
    if (e.usage & kUsageContainer) List(net, &e, depth + 1);
  }
}

// The log lines written since the mark.
void PrintLogSince(size_t mark) {
  std::vector<std::string> lines = LogLines();
  for (size_t i = mark; i < lines.size(); ++i) std::cout << "LOG " << lines[i] << "\n";
}

size_t StartLog(const std::string& dir) {
  LogWithTime = false;
  InitLogFile(dir + "/probe.TXT", "LOG-FILE netenum probe");
  SaveErr("---- probe");
  return LogLines().size();
}

void PrintTree(const ui::TreeView& tree) {
  for (int i : tree.InTreeOrder()) {
    const auto& n = tree.Nodes()[static_cast<size_t>(i)];
    int depth = 0;
    for (int p = n.parent; p != -1; p = tree.Nodes()[static_cast<size_t>(p)].parent) ++depth;
    const bool open = n.expanded && !n.children.empty();
    std::cout << "NODE " << depth << " " << (open ? 1 : 0) << " " << n.text << "\n";
  }
}

using Ms = std::chrono::duration<double, std::milli>;

// A request client asking NAME over and over until `stop`, noting each round trip.
class NameClient {
 public:
  explicit NameClient(uint16_t port) : thread_([this, port] { Run(port); }) {}
  ~NameClient() { Stop(); }
  NameClient(const NameClient&) = delete;
  NameClient& operator=(const NameClient&) = delete;
  // Waits until the first round trip is done (the connection's own log lines are then written);
  // false when none came within 10 s.
  bool WaitFirstTrip() {
    for (int i = 0; i < 1000 && trips_count_ == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return trips_count_ > 0;
  }
  // The round trips, in milliseconds, sorted.
  std::vector<double> Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::sort(trips_.begin(), trips_.end());
    return trips_;
  }

 private:
  void Run(uint16_t port) {
    testsupport::LineClient c(port);
    if (!c.Ok() || !c.ReadLine(std::chrono::seconds(5))) return;
    // Bounded: ten minutes of requests at the most.
    for (int i = 0; i < 60000 && !stop_; ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (!c.SendLine(testsupport::Header() + "NAME")) return;
      if (!c.ReadLine(std::chrono::seconds(5))) return;
      trips_.push_back(Ms(std::chrono::steady_clock::now() - start).count());
      ++trips_count_;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<int> trips_count_{0};
  std::vector<double> trips_;
  std::thread thread_;
};

// What the UI thread saw while a worker of a form waited on the network.
struct UiMeasure {
  double ms = 0;              // from the click to the worker's result
  double stall = 0;           // the longest gap between ticks of the UI thread's 10 ms timer
  std::vector<double> trips;  // the request client's NAME round trips meanwhile, sorted
};

// Runs the UI thread's loop: `click` at its first tick, then ticks every 10 ms until `pending`
// turns false (ten minutes at the most). A request client asks NAME of `form` meanwhile. The
// log lines written from the click on are printed before the client's end adds its own.
UiMeasure MeasureOnTheUiThread(TFormVessa& form, const std::function<void()>& click,
                               const std::function<bool()>& pending) {
  ui::Application& app = ui::Application::Instance();
  NameClient client(static_cast<uint16_t>(form.Port));
  if (!client.WaitFirstTrip()) std::cout << "ERROR no NAME reply\n";
  SaveErr("---- clicked");
  const size_t mark = LogLines().size();

  using Clock = std::chrono::steady_clock;
  Clock::time_point start, last;
  UiMeasure m;
  bool clicked = false;
  // The gaps between ticks are what the UI thread could not run.
  app.StartTimer(10, [&] {
    const Clock::time_point now = Clock::now();
    if (!clicked) {
      click();
      clicked = true;
      start = last = now;
      return;
    }
    m.stall = std::max(m.stall, Ms(now - last).count());
    last = now;
    if (!pending() || now - start > std::chrono::minutes(10)) app.Terminate();
  });
  app.Run();
  m.ms = Ms(Clock::now() - start).count();
  PrintLogSince(mark);
  m.trips = client.Stop();
  return m;
}

void PrintMeasure(const char* what, const UiMeasure& m) {
  std::cout << what << " " << static_cast<long>(m.ms) << "\n";
  std::cout << "STALL " << static_cast<long>(m.stall) << "\n";
  std::cout << "NAME " << m.trips.size() << " "
            << (m.trips.empty() ? -1.0 : m.trips[m.trips.size() / 2]) << " "
            << (m.trips.empty() ? -1.0 : m.trips.back()) << "\n";
}

// The main window with its request server, as the program makes it, logging into `dir`, on the
// application's real clock and without showing it.
TFormVessa::Options WindowOptions(const std::string& dir) {
  ui::Application& app = ui::Application::Instance();
  app.UseRealClock(true);
  app.showMainForm = false;
  TFormVessa::Options o;
  o.exePath = dir + "/Korvath";
  o.defaultPort = testsupport::FreePort();
  return o;
}

int UiWalk(const std::string& dir) {
  TFormVessa form(WindowOptions(dir));
  StartLog(dir);
  form.SetNetEnum(std::make_shared<SmbNetEnum>(ProbeOptions()));
  const UiMeasure m = MeasureOnTheUiThread(
      form, [&] { form.BitBtn3.Click(); }, [&] { return form.WalkPending(); });
  PrintTree(form.trvNetwork);
  PrintMeasure("WALK", m);
  return form.WalkPending() ? 1 : 0;
}

int UiSearch(int port, const std::string& dir) {
  TFormVessa form(WindowOptions(dir));
  TFormKeyDll dialog;
  StartLog(dir);
  LinkPort = port;
  SetLinkHost("");
  InstallServerSearch(dialog, std::make_shared<SmbNetEnum>(ProbeOptions()));
  const UiMeasure m = MeasureOnTheUiThread(
      form, [&] { dialog.BitBtnAuto.Click(); }, [&] { return dialog.SearchPending(); });
  std::cout << "HOST " << dialog.edtHost.Text() << "\n";
  PrintMeasure("SEARCH", m);
  return dialog.SearchPending() ? 1 : 0;
}

int ShowNet(const std::string& dir) {
  size_t mark = StartLog(dir);
  SmbNetEnum net(ProbeOptions());
  ui::Form form("FormVessa");
  ui::TreeView tree(&form, "trvNetwork");
  BitBtn3Click(tree, net);
  PrintLogSince(mark);
  PrintTree(tree);
  return 0;
}

int Search(int port, const std::string& dir) {
  TFormKeyDll dialog;  // its creation logs the start-up notification: before the mark
  size_t mark = StartLog(dir);
  SmbNetEnum net(ProbeOptions());
  LinkPort = port;
  // What the dialog's worker runs, here on the probe's own thread.
  ShowLinkSearchResult(
      dialog, SearchForLinkServer(net, LinkPort, dialog.connectTimeoutMs, dialog.readTimeoutMs));
  PrintLogSince(mark);
  std::cout << "HOST " << dialog.edtHost.Text() << "\n";
  return 0;
}

int OpenOne(const std::string& kind, const std::string& name) {
  SmbNetEnum net(ProbeOptions());
  // The entry as the layer itself lists a workgroup or a server.
  Entry e;
  e.usage = kUsageContainer;
  e.remoteName = kind == "server" ? "\\\\" + name : name;
  e.locator = "smb:" + kind + ":" + name;
  auto start = std::chrono::steady_clock::now();
  Handle h = net.Open(&e);
  std::vector<Entry> entries;
  if (h == kNoHandle) {
    std::cout << "FAILED " << net.LastError() << "\n";
  } else {
    net.Enumerate(h, 1 << 20, entries);
    net.Close(h);
    std::cout << "OPENED " << entries.size() << "\n";
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start);
  std::cout << "MS " << ms.count() << "\n";
  return 0;
}

int Serve(int port) {
  LinkServer server;
  server.Start(static_cast<uint16_t>(port));
  std::cout << "READY" << std::endl;
  // Until the test closes our standard input, bounded to five minutes.
  for (int i = 0; i < 3000; ++i) {
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0) {
      char c;
      if (::read(0, &c, 1) <= 0) break;
    }
  }
  server.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  try {
    if (a.size() == 1 && a[0] == "list") {
      SmbNetEnum net(ProbeOptions());
      List(net, nullptr, 0);
      return 0;
    }
    if (a.size() == 2 && a[0] == "shownet") return ShowNet(a[1]);
    if (a.size() == 2 && a[0] == "uiwalk") return UiWalk(a[1]);
    if (a.size() == 3 && a[0] == "search") return Search(std::atoi(a[1].c_str()), a[2]);
    if (a.size() == 3 && a[0] == "uisearch") return UiSearch(std::atoi(a[1].c_str()), a[2]);
    if (a.size() == 3 && a[0] == "open") return OpenOne(a[1], a[2]);
    if (a.size() == 2 && a[0] == "serve") return Serve(std::atoi(a[1].c_str()));
  } catch (const std::exception& e) {
    std::cerr << "netenum_smb_probe: " << e.what() << "\n";
    return 1;
  }
  std::cerr
      << "usage: netenum_smb_probe list | shownet LOGDIR | uiwalk LOGDIR | search PORT LOGDIR | "
         "uisearch PORT LOGDIR | open KIND NAME | serve PORT\n";
  return 2;
}
