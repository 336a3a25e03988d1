// The installer of scripts/package-windows.sh under wine, in a fresh prefix on a desktop of its
// own, the way a scripted deployment uses it: silent install into %LOCALAPPDATA%\Programs\Korvath
// with the shortcut, the Uninstall key and the Run value; the installed Korvath.exe serving a
// client from Linux; a silent upgrade while it runs, which asks it to end, keeps the changed
// Korvath.ini and starts it again; the silent uninstall, which removes the program, the
// shortcut and the keys and keeps the settings and the log, or takes them too when asked.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/missing.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/wine_desktop.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::LineClient;

const std::string kUninstallKey =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvath";
const std::string kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::vector<std::string> kProgramFiles = {"Korvath.exe", "korvath-cli.exe", "README.txt",
                                                "Uninstall.exe"};

// An installation as the test sees it from both sides.
struct Installed {
  std::string windowsDir;  // C:\users\...\AppData\Local\Programs\Korvath
  std::string dir;         // the same on Linux
  std::string shortcut;    // the Start menu's Korvath.lnk on Linux
  std::string Exe() const { return windowsDir + "\\Korvath.exe"; }
};

class WindowsInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(KORVATH_WINDOWS_SETUP) || !winetest::WineThere())
      KORVATH_SKIP_MISSING(KORVATH_WINDOWS_SETUP << " (scripts/package-windows.sh), wine or Xvfb");
    wine_ = std::make_unique<winetest::WineDesktop>(home_.File("prefix"));
    ASSERT_TRUE(wine_->Ready()) << "no wine prefix with a desktop";
    const std::string local = wine_->Expand("LOCALAPPDATA");
    const std::string roaming = wine_->Expand("APPDATA");
    ASSERT_FALSE(local.empty() || roaming.empty());
    where_.windowsDir = local + "\\Programs\\Korvath";
    where_.dir = wine_->OnLinux(where_.windowsDir);
    where_.shortcut =
        wine_->OnLinux(roaming + "\\Microsoft\\Windows\\Start Menu\\Programs\\Korvath.lnk");
    ASSERT_FALSE(where_.dir.empty() || where_.shortcut.empty()) << local << " " << roaming;
  }

  std::optional<int> RunSetup(const std::vector<std::string>& options) {
    std::vector<std::string> args{KORVATH_WINDOWS_SETUP};
    args.insert(args.end(), options.begin(), options.end());
    return wine_->Wine(args);
  }
  // The uninstaller goes on from a copy of itself once the program it was started as has
  // ended; it is done when its Uninstall key has gone.
  bool Uninstall(const std::vector<std::string>& options) {
    std::vector<std::string> args{where_.windowsDir + "\\Uninstall.exe"};
    args.insert(args.end(), options.begin(), options.end());
    if (wine_->Wine(args) != 0) return false;
    return testsupport::Eventually([&] { return !wine_->RegistryKeyThere(kUninstallKey); },
                                   winetest::kProgramDeadline, 500ms);
  }
  void ExpectProgramFiles(bool there) {
    for (const std::string& f : kProgramFiles)
      EXPECT_EQ(fs::exists(where_.dir + "/" + f), there) << f;
    EXPECT_EQ(fs::exists(where_.shortcut), there) << where_.shortcut;
  }
  std::string Ini(uint16_t port, const std::string& note) {
    return "[Korvath]\r\nPort=" + std::to_string(port) + "\r\n; " + note + "\r\n";
  }
  std::string Log() const {
    return testsupport::ReadFile(where_.dir + "/Korvath.TXT").value_or("");
  }

  testsupport::TempDir home_{"korvath-wininst"};
  std::unique_ptr<winetest::WineDesktop> wine_;
  Installed where_;
};

// A client of Korvath's on `port` registers and is answered.
bool Serves(uint16_t port) {
  LineClient client(port);
  std::string greeting, reply;
  if (!client.Ok() || client.ReadLine(greeting, 10s) != LineClient::Read::Line) return false;
  client.SendLine(testsupport::Header() + "LIST0 pcB(7)Editor");
  return client.ReadLine(reply, 10s) == LineClient::Read::Line && reply == "OK";
}

bool ServesSoon(uint16_t port) {
  return testsupport::Eventually([&] { return LineClient(port).Ok(); }, winetest::kProgramDeadline,
                                 200ms) &&
         Serves(port);
}

TEST_F(WindowsInstaller, InstallsServesUpgradesAndUninstallsSilently) {
  // The silent install, with the start at sign-in.
  ASSERT_EQ(RunSetup({"/S", "/STARTATSIGNIN"}), 0);
  ExpectProgramFiles(true);
  const std::string quotedExe = "\"" + where_.Exe() + "\"";
  const std::string uninstaller = "\"" + where_.windowsDir + "\\Uninstall.exe\"";
  const std::pair<std::string, std::string> values[] = {
      {"DisplayName", "Korvath"},       {"DisplayVersion", KORVATH_VERSION},
      {"Publisher", "Korvath"},         {"DisplayIcon", where_.Exe() + ",0"},
      {"UninstallString", uninstaller}, {"QuietUninstallString", uninstaller + " /S"},
  };
  for (const auto& [name, data] : values)
    EXPECT_EQ(wine_->RegistryValue(kUninstallKey, name).value_or("<none>"), data) << name;
  EXPECT_EQ(wine_->RegistryValue(kRunKey, "Korvath").value_or("<none>"), quotedExe);

  // The installed Korvath.exe, started by its Windows path as the shortcut starts it, serves a
  // client from Linux on the port of its settings.
  const uint16_t port = testsupport::FreePort();
  testsupport::WriteFile(where_.dir + "/Korvath.ini", Ini(port, "set before the first start"));
  std::unique_ptr<testsupport::ChildProcess> first = wine_->Start({where_.Exe()});
  ASSERT_TRUE(ServesSoon(port)) << "the installed Korvath.exe did not serve on " << port;

  // The upgrade while it runs: it is asked to end (not killed: the end is in its log), the
  // changed settings stay as they are, the Run value stays, and Korvath runs again.
  const uint16_t newPort = testsupport::FreePort();
  const std::string changed = Ini(newPort, "changed by the operator");
  testsupport::WriteFile(where_.dir + "/Korvath.ini", changed);
  ASSERT_EQ(RunSetup({"/S"}), 0);
  EXPECT_EQ(first->Wait(30s), 0) << "the running Korvath.exe did not end by itself";
  EXPECT_NE(Log().find("RequestEnd: WM_CLOSE"), std::string::npos) << Log();
  EXPECT_EQ(testsupport::ReadFile(where_.dir + "/Korvath.ini").value_or(""), changed);
  ExpectProgramFiles(true);
  EXPECT_EQ(wine_->RegistryValue(kRunKey, "Korvath").value_or("<none>"), quotedExe);
  EXPECT_TRUE(ServesSoon(newPort)) << "Korvath.exe was not started again after the upgrade";

  // The silent uninstall ends that Korvath too and keeps the settings and the log.
  ASSERT_TRUE(Uninstall({"/S"})) << "the Uninstall key is still there";
  ExpectProgramFiles(false);
  EXPECT_FALSE(wine_->RegistryValue(kRunKey, "Korvath").has_value());
  EXPECT_FALSE(LineClient(newPort).Ok()) << "Korvath.exe still runs";
  EXPECT_EQ(testsupport::ReadFile(where_.dir + "/Korvath.ini").value_or(""), changed);
  EXPECT_TRUE(fs::exists(where_.dir + "/Korvath.TXT"));

  // Installed again without the start at sign-in, then removed with the settings and the log:
  // nothing is left of the folder.
  ASSERT_EQ(RunSetup({"/S"}), 0);
  EXPECT_FALSE(wine_->RegistryValue(kRunKey, "Korvath").has_value());
  ASSERT_TRUE(Uninstall({"/S", "/REMOVESETTINGS"}));
  EXPECT_FALSE(fs::exists(where_.dir)) << "the folder is left";
}

}  // namespace
