// The health check and the listening state over HTTP: the real executable (the Linux build, or
// the Windows build under wine) answers /healthz with 200 while its request server listens, and
// its metrics agree with what the system tells of the process from outside it; the main window,
// driven in process as an operator would drive it, moved onto a port that another program holds, is
// answered 503 with why, and the page says "not listening on port N".
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ui/application.h"
#include "server/form_vessa.h"
#include "status/status_view.h"
#include "tests/app/app_support.h"
#include "tests/status/korvath_instance.h"
#include "tests/support/http_get.h"
#include "tests/support/missing.h"
#include "tests/support/process.h"

namespace {

using namespace apptest;
using namespace statustest;
using testsupport::ChildProcess;
using testsupport::HttpAnswer;
using testsupport::HttpGet;

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The value of the sample `name` (no labels); nothing when absent.
std::optional<double> Sample(const std::string& metrics, const std::string& name) {
  const size_t at = metrics.find("\n" + name + " ");
  if (at == std::string::npos) return std::nullopt;
  return std::stod(metrics.substr(at + name.size() + 2));
}

// What the system tells of process `pid` from outside it: its descriptors and its resident set.
size_t DescriptorsOf(pid_t pid) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    ++n;
  return n;
}
double ResidentBytesOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string key; status >> key;) {
    if (key == "VmRSS:") {
      double kib = 0;
      status >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

// The Linux build, or with KORVATH_VIEW_EXE the Windows build under wine (ctest
// StatusHealthUnderWine), which counts no handles.
class StatusHealth : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!UnderWine()) return;
    if (!WineThere()) KORVATH_SKIP_MISSING(WindowsExe() << " or wine");
    ASSERT_TRUE(WinePrefixReady()) << "no wine prefix in which a program starts";
  }
};

TEST_F(StatusHealth, OkWhileListeningAndTheMetricsAgreeWithTheSystem) {
  const double before = NowSeconds();
  const uint16_t statusPort = FreePort();
  Korvath k("StatusPort=" + std::to_string(statusPort) + "\n");
  ASSERT_TRUE(k.Serving());
  const double serving = NowSeconds();
  const auto get = [&](const std::string& path) {
    std::optional<HttpAnswer> a;
    testsupport::Eventually([&] { return (a = HttpGet(statusPort, path)).has_value(); }, kDeadline,
                            20ms);
    return a;
  };

  const std::optional<HttpAnswer> health = get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, "ok\n");
  EXPECT_EQ(health->Header("content-type"), "text/plain; charset=utf-8");

  const std::optional<HttpAnswer> metrics = get("/metrics");
  ASSERT_TRUE(metrics && metrics->status == 200);
  const std::string& text = metrics->body;
  EXPECT_EQ(Sample(text, "korvath_listening"), 1) << text;
  EXPECT_EQ(Sample(text, "korvath_slots"), 37) << text;
  EXPECT_NE(text.find("\nkorvath_build_info{version=\""), std::string::npos) << text;
  // Open descriptors move by a few while the view serves (its connection, a log write).
  constexpr double kDescriptorSlack = 4;
  const std::optional<double> fds = Sample(text, "process_open_fds");
  if (UnderWine()) {
    EXPECT_FALSE(fds) << text;
  } else {
    ASSERT_TRUE(fds) << text;
    EXPECT_NEAR(*fds, static_cast<double>(DescriptorsOf(k.Pid())), kDescriptorSlack);
  }
  // The resident set moves a little between the two readings; a tenth and 4 MiB is far more.
  const std::optional<double> rss = Sample(text, "process_resident_memory_bytes");
  ASSERT_TRUE(rss) << text;
  const double outside = ResidentBytesOf(k.Pid());
  EXPECT_NEAR(*rss, outside, outside / 10 + (4 << 20));
  // The start as the system counts it: to the second of the boot time.
  constexpr double kGrain = 1.5;
  const std::optional<double> start = Sample(text, "process_start_time_seconds");
  ASSERT_TRUE(start) << text;
  EXPECT_GE(*start, before - kGrain);
  EXPECT_LE(*start, serving + kGrain);
  // SIGTERM ends Korvath in order on Linux; wine's process it just ends.
  const int code = k.Terminate();
  if (!UnderWine()) {
    EXPECT_EQ(code, 0);
  }
}

// The main window on the headless backend with a view of its request server on loopback.
class StatusHealthWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Application::Instance().Reset();
    TFormVessa::Options o;
    o.exePath = dir_.File("Korvath");
    o.defaultPort = FreePort();
    form_ = std::make_unique<TFormVessa>(o);
    StatusSources sources;
    sources.server = form_->IdTCPServer1.get();
    view_ = std::make_unique<StatusView>(sources, platform::tcp::AddressFilter::Parse(""));
    view_->Start({"127.0.0.1"}, statusPort_);
  }
  void TearDown() override {
    view_.reset();
    form_.reset();
    ui::Application::Instance().ProcessMessages();
    ui::Application::Instance().Reset();
  }
  // The operator types `port` over the port field: one key release with the final text.
  void TypePort(uint16_t port) {
    form_->LabeledEdit1.UserSetText(std::to_string(port));
    form_->LabeledEdit1.KeyUp('0');
  }
  std::optional<HttpAnswer> Get(const std::string& path) { return HttpGet(statusPort_, path); }

  TempDir dir_;
  uint16_t statusPort_ = FreePort();
  std::unique_ptr<TFormVessa> form_;
  std::unique_ptr<StatusView> view_;
};

TEST_F(StatusHealthWindow, UnavailableWithWhyWhileAnotherProgramHoldsThePort) {
  std::optional<HttpAnswer> health = Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);

  PortBlocker other;
  ASSERT_TRUE(other.Ok());
  TypePort(other.Port());
  ASSERT_FALSE(form_->IdTCPServer1->Active());
  const std::string port = std::to_string(other.Port());
  const std::string line = "not listening on port " + port + " (Could not bind socket to port " +
                           port + ". Address already in use)";
  health = Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 503);
  EXPECT_EQ(health->body, line + "\n");
  const std::optional<HttpAnswer> page = Get("/");
  ASSERT_TRUE(page && page->status == 200);
  EXPECT_NE(page->body.find("<p id=\"listen\" class=\"down\">" + line + "</p>"), std::string::npos)
      << page->body;
  const std::optional<HttpAnswer> metrics = Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_EQ(Sample(metrics->body, "korvath_listening"), 0) << metrics->body;

  // Another port that is free, and all is well again.
  TypePort(FreePort());
  ASSERT_TRUE(form_->IdTCPServer1->Active());
  health = Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, "ok\n");
}

}  // namespace
