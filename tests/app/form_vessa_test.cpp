// The main window on the headless backend, driven through its models, with the real request
// server on a free port and real sockets as clients.
#include "server/form_vessa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/log_failure.h"
#include "platform/netenum/memory_net_enum.h"
#include "platform/sys/interfaces.h"
#include "platform/sys/sys.h"
#include "platform/ui/application.h"
#include "server/status_addresses.h"
#include "tests/app/app_support.h"
#include "tests/support/missing.h"
#include "tests/support/system_words.h"
#include "util/link_settings.h"
#include "util/log.h"
#include "util/notify.h"
#include "util/numbers.h"
#include "util/variables_form.h"
#include "util/version.h"

namespace {

using namespace apptest;

// The application object is one per process, so what a test leaves in it would be seen by the next
// one. That is why the fixture resets it both before and after each test.
ui::Application& App() {
  return ui::Application::Instance();
}

// Gives each test a folder, a default port and an application state of its own. Tests build the
// window through Create, or directly into `form` when the executable must seem to lie elsewhere,
// and TearDown destroys whichever is there.
class FormVessaTest : public ::testing::Test {
 protected:
  void SetUp() override { App().Reset(); }
  // The order matters: the window goes first, then the messages still queued are run with no
  // window to receive them, and then the application's state is cleared for the next test.
  void TearDown() override {
    form.reset();
    App().ProcessMessages();
    App().Reset();
  }

  // No executable is copied here: the window takes its folder and the names of its files from the
  // path alone. make_unique builds the new window before the assignment drops the old one, so a
  // test that calls this twice resets `form` first, or two windows would exist at once and want
  // the same port.
  TFormVessa& Create(const std::string& exeName = "Korvath") {
    TFormVessa::Options o;
    o.exePath = dir.File(exeName);
    // Replaces the built-in 7000, so that a test does not depend on that port being unused on the
    // machine.
    o.defaultPort = defaultPort;
    form = std::make_unique<TFormVessa>(o);
    return *form;
  }
  // The operator types `text` over the port field: one key release with the final text.
  void Type(const std::string& text) {
    // Setting the text applies nothing by itself; the key release makes the window read the field.
    // Tests that need a changed but unapplied port call UserSetText alone.
    form->LabeledEdit1.UserSetText(text);
    form->LabeledEdit1.KeyUp('0');
  }
  // The boxes add up until the application is reset, so tests compare the count with all that came
  // before in the same test.
  std::vector<std::string> Boxes() const { return App().MessageBoxesShown(); }
  // The file's bytes as they are, or no value while the file does not exist. The name is fixed, so
  // this fits only a window created under the default executable name.
  std::optional<std::string> Ini() const { return ReadFile(dir.File("Korvath.ini")); }

  TempDir dir;
  uint16_t defaultPort = FreePort();
  std::unique_ptr<TFormVessa> form;
};

TEST_F(FormVessaTest, StartsWithoutSettingsOnTheDefaultAndCloseAppSavesIt) {
  // Checked on plain options, because Create puts a free port in place of the built-in one.
  EXPECT_EQ(TFormVessa::Options{}.defaultPort, 7000);
  ASSERT_FALSE(Ini());
  TFormVessa& f = Create();
  EXPECT_EQ(f.Port, defaultPort);
  // LinkPort lives outside the window and has to follow the port that the window settled on.
  EXPECT_EQ(LinkPort, defaultPort);
  ASSERT_TRUE(f.IdTCPServer1->Active());
  EXPECT_EQ(f.IdTCPServer1->Port(), defaultPort);
  EXPECT_EQ(f.LabeledEdit1.Text(), std::to_string(defaultPort));
  EXPECT_TRUE(Boxes().empty());
  Client c;
  EXPECT_EQ(c.ConnectAndGreet(defaultPort), 0);

  // Created hidden, with the tray icon; the timer shows the window once, 100 ms on.
  EXPECT_FALSE(f.Visible());
  EXPECT_TRUE(f.TrayIcon1.Shown());
  EXPECT_EQ(f.TrayIcon1.Tip(), "Korvath");
  // The clock moves only by these steps, so the limit can be tested on both sides: hidden at 99
  // ms, visible at 100 ms.
  App().AdvanceClock(99ms);
  EXPECT_FALSE(f.Visible());
  App().AdvanceClock(1ms);
  EXPECT_TRUE(f.Visible());
  EXPECT_FALSE(f.TimerOpen.TimerEnabled());

  ASSERT_TRUE(f.popUpOptions.ClickItem("CloseApp1"));
  EXPECT_TRUE(App().Terminated());
  EXPECT_FALSE(f.TrayIcon1.Shown());
  const std::optional<std::string> ini = Ini();
  ASSERT_TRUE(ini);
  EXPECT_TRUE(std::regex_search(
      *ini, std::regex("^\\[Korvath\\]\r?\nPort=" + std::to_string(defaultPort) + "\r?\n$")))
      << *ini;
}

TEST_F(FormVessaTest, StoredPortThatIsNoPortGivesTheDefault) {
  // Letters, a number with a letter after it, and numbers outside 1 to 65535. The range has to be
  // checked before the value is narrowed to 16 bits: 70000 would otherwise become 70000 - 65536 =
  // 4464, a port that looks valid.
  for (const char* stored : {"abc", "70a", "70000", "0", "-1", "65536"}) {
    SCOPED_TRACE(stored);
    WriteFile(dir.File("Korvath.ini"), std::string("[Korvath]\nPort=") + stored + "\n");
    TFormVessa& f = Create();
    EXPECT_EQ(f.Port, defaultPort);
    EXPECT_TRUE(f.IdTCPServer1->Active());
    EXPECT_EQ(f.IdTCPServer1->Port(), defaultPort);
    // A bad stored port is replaced without a message, unlike a bad text typed into the field,
    // which brings up a box.
    EXPECT_TRUE(Boxes().empty());
    // The listener has to be gone before the next round, which starts another window on the same
    // default port.
    form.reset();
    App().Reset();
  }
  // After an orderly end the key holds the port that was used.
  WriteFile(dir.File("Korvath.ini"), "[Korvath]\nPort=abc\n");
  Create();
  // The field shows the default port by now, so that number is saved in place of "abc".
  form->BitBtn1.Click();
  EXPECT_TRUE(App().Terminated());
  EXPECT_NE(Ini()->find("Port=" + std::to_string(defaultPort)), std::string::npos) << *Ini();
}

TEST_F(FormVessaTest, StoredPortIsListenedOn) {
  const uint16_t stored = FreePort();
  // The comment line before the section checks that reading does not depend on the section being
  // first in the file.
  WriteFile(dir.File("Korvath.ini"),
            "; settings\n[Korvath]\nPort=" + std::to_string(stored) + "\n");
  TFormVessa& f = Create();
  EXPECT_EQ(f.Port, stored);
  EXPECT_EQ(f.IdTCPServer1->Port(), stored);
  EXPECT_EQ(f.LabeledEdit1.Text(), std::to_string(stored));
  Client c;
  EXPECT_TRUE(c.ConnectAndGreet(stored));
}

TEST_F(FormVessaTest, TheBoundingKeysApplyAndCloseAppWritesOnlyThePort) {
  const uint16_t stored = FreePort();
  // Mixed on purpose: CR LF and bare LF line ends, blanks around one equals sign, a comment and a
  // second section with a Port of its own. A save that rebuilt the file or touched the wrong
  // section would show up in the byte comparison at the end.
  const std::string before = "; set by hand\r\n[Korvath]\r\nPort=" + std::to_string(stored) +
                             "\r\nMaxConnections = 3\r\nLineTimeout=7\r\nLogLimitMB=16\r\n"
                             "AllowFrom=::1, 10.0.0.0/8\r\n\r\n[Other]\nPort=1\n";
  WriteFile(dir.File("Korvath.ini"), before);
  TFormVessa& f = Create();
  EXPECT_EQ(f.ServerLimits().maxConnections, 3u);
  EXPECT_EQ(f.ServerLimits().lineTimeout, 7s);
  EXPECT_FALSE(f.ServerLimits().allowFrom.Allows("127.0.0.1"));
  EXPECT_TRUE(f.ServerLimits().allowFrom.Allows("::1"));
  EXPECT_EQ(LogFileLimit(), 16ull << 20);
  // The request server keeps them: a peer from 127.0.0.1 is closed without a greeting.
  Client outsider;
  // The connection itself succeeds, as the filter acts on a peer that has already connected; the
  // refusal shows as a close with nothing sent.
  ASSERT_TRUE(outsider.Connect(stored));
  // One second is well below the LineTimeout of 7 s, so a close within it cannot be the line
  // timeout at work.
  EXPECT_TRUE(outsider.WaitClosed(1s));
  EXPECT_EQ(outsider.Unread(), "");
  EXPECT_EQ(f.IdTCPServer1->Stats()->refusedFilter.load(), 1u);

  const uint16_t moved = FreePort();
  Type(std::to_string(moved));
  ASSERT_TRUE(f.popUpOptions.ClickItem("CloseApp1"));
  std::string after = before;
  // Nothing before the Port line holds a digit, so the first match is the stored port. The new
  // number may have a different count of digits, and the rest of the file must still be the same
  // byte for byte.
  after.replace(after.find(std::to_string(stored)), std::to_string(stored).size(),
                std::to_string(moved));
  EXPECT_EQ(Ini(), after);
}

TEST_F(FormVessaTest, TypingANewPortMovesTheListenerAndTheStatusList) {
  TFormVessa& f = Create();
  Client old;
  ASSERT_TRUE(old.ConnectAndGreet(defaultPort));

  const uint16_t next = FreePort();
  Type(std::to_string(next));
  EXPECT_EQ(f.Port, next);
  ASSERT_TRUE(f.IdTCPServer1->Active());
  EXPECT_EQ(f.IdTCPServer1->Port(), next);
  EXPECT_TRUE(old.WaitClosed());  // the restart drops the connected clients
  Client c;
  EXPECT_TRUE(c.ConnectAndGreet(next));
  EXPECT_FALSE(Client().Connect(defaultPort));
  // The addresses are looked up away from the window's thread, so the list is not ready when the
  // key release returns.
  ASSERT_TRUE(PumpUntil([&] { return !f.StatusRefreshPending(); }));
  ASSERT_FALSE(f.ListBox2.Items().empty());
  for (const std::string& line : f.ListBox2.Items()) {
    // This entry stands in the list when there is no address to show, and carries no port.
    if (line != "NO IP") {
      EXPECT_TRUE(line.ends_with(" :" + std::to_string(next))) << line;
    }
  }
  EXPECT_TRUE(Boxes().empty());
}

// A restart of the listener drops its clients, so a key that does not change the number must not
// cause one. The port alone would look the same after a restart; only the old connection still
// answering proves there was none.
TEST_F(FormVessaTest, AKeyThatLeavesThePortAsItIsKeepsTheClients) {
  TFormVessa& f = Create();
  Client c;
  ASSERT_TRUE(c.ConnectAndGreet(defaultPort));
  f.LabeledEdit1.KeyUp(16);  // Shift
  f.LabeledEdit1.KeyUp(37);  // an arrow key
  // The leading blank makes the text differ while the number stays the same: the decision rests on
  // the parsed port, not on the text.
  Type(" " + std::to_string(defaultPort));
  EXPECT_EQ(f.IdTCPServer1->Port(), defaultPort);
  const std::optional<std::string> reply = c.Request("NAME");
  ASSERT_TRUE(reply) << "the connection was dropped";
  EXPECT_EQ(Payload(*reply).value_or(""), "The server is active");
}

TEST_F(FormVessaTest, AFieldThatIsNoPortIsRefusedAndChangesNothing) {
  TFormVessa& f = Create();
  Client c;
  ASSERT_TRUE(c.ConnectAndGreet(defaultPort));
  // Much the same values as for the stored port, plus the empty field that an operator passes
  // through while replacing the number.
  const std::vector<std::string> texts = {"", "12a", "70000", "0", "-5", "65536"};
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE("'" + texts[i] + "'");
    Type(texts[i]);
    const std::vector<std::string> boxes = Boxes();
    // One box for each refused text, so after the text with index 2 there are three.
    ASSERT_EQ(boxes.size(), i + 1);
    EXPECT_NE(boxes.back().find("'" + texts[i] + "'"), std::string::npos) << boxes.back();
    EXPECT_EQ(f.Port, defaultPort);
    EXPECT_TRUE(f.IdTCPServer1->Active());
    EXPECT_EQ(f.IdTCPServer1->Port(), defaultPort);
    // Red is kept for a port that could not be opened; a text that is no port leaves the colour
    // alone.
    EXPECT_EQ(f.LabeledEdit1.BackColor(), ui::Color::Window);
    EXPECT_FALSE(f.StatusRefreshPending());  // no status refresh after a refused text
    EXPECT_TRUE(f.ListBox2.Items().empty());
  }
  const std::optional<std::string> reply = c.Request("NAME");
  ASSERT_TRUE(reply);
  EXPECT_EQ(Payload(*reply).value_or(""), "The server is active");
  // Showing the window puts the port back into the field.
  f.Options1Click();
  EXPECT_EQ(f.LabeledEdit1.Text(), std::to_string(defaultPort));
}

TEST_F(FormVessaTest, APortInUseTurnsTheFieldRedUntilAnotherPortIsTyped) {
  TFormVessa& f = Create();
  PortBlocker taken;
  ASSERT_NE(taken.Port(), 0);
  Type(std::to_string(taken.Port()));
  EXPECT_EQ(f.LabeledEdit1.BackColor(), ui::Color::Red);
  // The old listener is given up before the new port is tried and is not brought back on failure,
  // so the default port refuses connections as well.
  EXPECT_FALSE(f.IdTCPServer1->Active());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_FALSE(Client().Connect(defaultPort));

  // The same port again, while stopped, is tried again and fails again.
  f.LabeledEdit1.KeyUp(37);
  EXPECT_FALSE(f.IdTCPServer1->Active());
  EXPECT_EQ(f.LabeledEdit1.BackColor(), ui::Color::Red);

  const uint16_t next = FreePort();
  Type(std::to_string(next));
  EXPECT_EQ(f.LabeledEdit1.BackColor(), ui::Color::Window);
  ASSERT_TRUE(f.IdTCPServer1->Active());
  Client c;
  EXPECT_TRUE(c.ConnectAndGreet(next));
}

TEST_F(FormVessaTest, APortInUseAtStartIsReportedAndTheWindowStillOpens) {
  PortBlocker taken;
  // The blocker holds the port before the window is built, so the failure falls into the start
  // itself and the box is already there when Create returns.
  WriteFile(dir.File("Korvath.ini"), "[Korvath]\nPort=" + std::to_string(taken.Port()) + "\n");
  TFormVessa& f = Create();
  EXPECT_FALSE(f.IdTCPServer1->Active());
  EXPECT_EQ(f.LabeledEdit1.BackColor(), ui::Color::Red);
  EXPECT_EQ(Boxes().size(), 1u);
  App().AdvanceClock(100ms);
  EXPECT_TRUE(f.Visible());
  EXPECT_TRUE(f.TrayIcon1.Shown());
}

TEST_F(FormVessaTest, TheCloseBoxOnlyHides) {
  TFormVessa& f = Create();
  Client c;
  ASSERT_TRUE(c.ConnectAndGreet(defaultPort));
  ASSERT_TRUE(f.popUpOptions.ClickItem("Options1"));
  ASSERT_TRUE(f.Visible());
  f.Close();
  EXPECT_FALSE(f.Visible());
  EXPECT_FALSE(App().Terminated());
  EXPECT_TRUE(f.TrayIcon1.Shown());
  EXPECT_TRUE(f.IdTCPServer1->Active());
  // A missing reply turns into an empty line here, so a dropped connection fails the check instead
  // of reading an absent value.
  EXPECT_TRUE(Payload(c.Request("NAME").value_or("")));
  // "To icon" hides as well.
  f.Options1Click();
  f.BitBtn2.Click();
  EXPECT_FALSE(f.Visible());
  EXPECT_FALSE(App().Terminated());
}

// "Close App..." that cannot save the port says so, naming the file and the system's reason,
// before it ends: the operator must not leave believing the port was kept.
TEST_F(FormVessaTest, CloseAppThatCannotSaveThePortSaysSoAndEnds) {
  TFormVessa& f = Create();
  // A folder under the settings file's name makes the save fail for any user, root included. It is
  // made after the window, so the start itself met no file at all.
  ASSERT_TRUE(std::filesystem::create_directory(dir.File("Korvath.ini")));
  // No key release follows, so 7010 is never listened on and it does not matter whether the port
  // is free.
  f.LabeledEdit1.UserSetText("7010");
  ASSERT_TRUE(f.popUpOptions.ClickItem("CloseApp1"));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"The port 7010 could not be saved to " +
                                              dir.File("Korvath.ini") +
                                              ": a folder, not a file. The next start uses the "
                                              "port the file holds."});
  EXPECT_TRUE(App().Terminated());
  EXPECT_FALSE(f.TrayIcon1.Shown());
  const std::vector<std::string> log = LogLines();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
    return l.ends_with("] WriteIni: " + dir.File("Korvath.ini") + ": a folder, not a file");
  }));
}

// In a folder that takes no file (sysfs refuses every new file, also to root, and wine passes
// its refusal on as Windows' own error): the log's failure is told once, "Close App..." says
// that the port was not saved, each with the system's words for it.
TEST_F(FormVessaTest, InAReadOnlyFolderTheLogAndTheSaveSayWhyWithTheSystemsError) {
#ifdef _WIN32
  const std::string folder = "Z:\\sys\\kernel";
  const std::string exe = folder + "\\Korvath.exe";
  const std::string ini = folder + "\\Korvath.ini", log = folder + "\\Korvath.TXT";
#else
  const std::string folder = "/sys/kernel";
  const std::string exe = folder + "/Korvath";
  const std::string ini = folder + "/Korvath.ini", log = folder + "/Korvath.TXT";
#endif
  if (!std::filesystem::is_directory(folder)) KORVATH_SKIP_MISSING(folder);
  ReportLogWriteFailures("Korvath");
  TFormVessa::Options o;
  // Built by hand, because Create would put the executable into the test's own writable folder.
  o.exePath = exe;
  o.defaultPort = defaultPort;
  form = std::make_unique<TFormVessa>(o);
  // The file is first made at the run's first line.
  SaveErr("a line");
  SaveErr("another line");
  App().ProcessMessages();
  const std::string denied = testsupport::AccessDenied().Both();
  ASSERT_EQ(Boxes(), std::vector<std::string>{LogWriteFailureText("Korvath", log, denied)});

  form->LabeledEdit1.UserSetText("7010");
  ASSERT_TRUE(form->popUpOptions.ClickItem("CloseApp1"));
  App().ProcessMessages();
  // One box for the log and one for the save. The failed save writes a log line too, and that line
  // fails as the earlier ones did without bringing up a box again.
  EXPECT_EQ(Boxes().size(), 2u) << "the log's failure is told once";
  EXPECT_EQ(Boxes().back(), "The port 7010 could not be saved to " + ini + ": " + denied +
                                ". The next start uses the port the file holds.");
  EXPECT_TRUE(App().Terminated());
  EXPECT_FALSE(std::filesystem::exists(ini));
  // The reporter is not part of the window and would outlive it, so it is taken out before the
  // next test.
  SetLogWriteFailureReporter({});
}

TEST_F(FormVessaTest, CloseAppWithAFieldThatIsNoNumberDoesNotEnd) {
  TFormVessa& f = Create();
  // The second character is the letter o. Both ways of closing must refuse it, which gives the two
  // boxes below.
  f.LabeledEdit1.UserSetText("7o00");
  ASSERT_TRUE(f.popUpOptions.ClickItem("CloseApp1"));
  f.BitBtn1.Click();
  EXPECT_EQ(Boxes().size(), 2u);
  EXPECT_FALSE(App().Terminated());
  EXPECT_TRUE(f.TrayIcon1.Shown());
  EXPECT_FALSE(Ini());

  // A changed, unapplied port is what gets saved.
  f.LabeledEdit1.UserSetText("7010");
  f.BitBtn1.Click();
  EXPECT_TRUE(App().Terminated());
  EXPECT_NE(Ini()->find("Port=7010"), std::string::npos);
}

TEST_F(FormVessaTest, SummaryAndTrayFollowTheClients) {
  TFormVessa& f = Create();
  EXPECT_EQ(f.Label2.Caption(), "No users connected");
  EXPECT_EQ(f.TrayIcon1.Picture(), ui::PictureId::Idle);
  // Requests are handled on other threads and reach the labels later, so each caption is waited
  // for and not read at once.
  auto summary = [&](const std::string& text) {
    return PumpUntil([&] { return f.Label2.Caption() == text; });
  };

  Client a, b;
  ASSERT_EQ(a.ConnectAndGreet(defaultPort), 0);
  // A connection without a LIST request holds a slot but is not counted as a user. The plural
  // starts at two: "0 user", "1 user", "2 users".
  EXPECT_TRUE(summary("0 user, 0 OVT user"));
  EXPECT_EQ(f.TrayIcon1.Picture(), ui::PictureId::Idle);
  ASSERT_EQ(a.Request("LIST0 pc1(5)orvotec"), "OK");
  EXPECT_TRUE(summary("1 user, 1 OVT user"));
  EXPECT_EQ(f.TrayIcon1.Picture(), ui::PictureId::Connected);
  EXPECT_TRUE(PumpUntil([&] { return f.Label1.Caption() == "LIST"; }));
  // Row 0 is the heading, so slot n is shown in row n + 1: slot 0 in row 1 and, further down, slot
  // 1 in row 2.
  EXPECT_EQ(f.StringGridClients.Cell(0, 1), "orvotec");
  EXPECT_EQ(f.StringGridClients.Cell(1, 1), "pc1");
  // The request carries no address; this one comes from the connection.
  EXPECT_EQ(f.StringGridClients.Cell(3, 1), "127.0.0.1");

  ASSERT_EQ(b.ConnectAndGreet(defaultPort), 1);
  ASSERT_EQ(b.Request("LIST1 pc2(5)Editor"), "OK");
  EXPECT_TRUE(summary("2 users, 1 OVT user"));
  EXPECT_EQ(f.StringGridClients.Cell(0, 2), "Editor");

  // A dropped connection keeps its slot.
  b.Close();
  // Nothing in the window changes on a disconnect, so the log line is the sign that it was
  // handled. Without this wait the check below could pass before the server had noticed the close.
  ASSERT_TRUE(PumpUntil([&] {
    for (const std::string& l : LogLines())
      if (l.ends_with("IdTCPServer1Disconnect")) return true;
    return false;
  }));
  App().ProcessMessages();
  EXPECT_EQ(f.Label2.Caption(), "2 users, 1 OVT user");

  // QUIT frees the slot and blanks its row.
  ASSERT_EQ(a.Request("QUIT0 pc1(5)orvotec"), "OK");
  EXPECT_TRUE(summary("1 user, 0 OVT user"));
  EXPECT_EQ(f.StringGridClients.Cell(0, 1), " ");
  // The second client's connection is closed, but its slot still counts as a user, so the picture
  // stays.
  EXPECT_EQ(f.TrayIcon1.Picture(), ui::PictureId::Connected);

  Client c;
  // The slot freed by QUIT is given out again, while slot 1 is still held by the client that is
  // gone.
  ASSERT_EQ(c.ConnectAndGreet(defaultPort), 0);
  // Sent over the connection of slot 0 but naming slot 1: this is how a slot left behind by a
  // dropped client is cleared.
  ASSERT_EQ(c.Request("ERAS1 pc2(5)Editor"), "OK");
  EXPECT_TRUE(summary("0 user, 0 OVT user"));
  EXPECT_TRUE(PumpUntil([&] { return f.TrayIcon1.Picture() == ui::PictureId::Idle; }));

  ASSERT_TRUE(c.Request("stou42"));
  EXPECT_TRUE(PumpUntil([&] { return f.Label5.Caption() == "42"; }));
}

TEST_F(FormVessaTest, ColumnWidthsFollowTheGridWidthRoundingHalfToEven) {
  TFormVessa& f = Create();
  struct Case {
    int width;
    std::vector<int> widths;
  };
  // The columns take 30, 13, 5, 13, 11, 11 and 15 percent of the width. At 550 the halves go to
  // the even neighbour: 71.5 to 72 and 27.5 to 28, but 60.5 to 60 and 82.5 to 82, where rounding
  // half up would give 61 and 83.
  const Case cases[] = {
      {500, {150, 65, 25, 65, 55, 55, 75}},
      // 165, 71.5, 27.5, 71.5, 60.5, 60.5, 82.5
      {550, {165, 72, 28, 72, 60, 60, 82}},
      {0, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    f.StringGridClients.SetClientWidth(c.width);
    // Setting the grid's width alone does not touch the columns here, so the window's resize step
    // is called by hand.
    f.Resized();
    for (int col = 0; col < 7; ++col)
      EXPECT_EQ(f.StringGridClients.ColWidth(col), c.widths[static_cast<size_t>(col)]);
  }
  // A window resize stretches the grid and sets the widths again.
  f.SetClientSize(717 + 50, 481);
  // Worked out from the client width, which may be smaller than the grid's outer width checked
  // below.
  EXPECT_EQ(f.StringGridClients.ColWidth(0),
            static_cast<int>(RoundHalfEven(f.StringGridClients.ClientWidth() * 0.30)));
  EXPECT_EQ(f.StringGridClients.Bounds().width, 531 + 50);
}

TEST_F(FormVessaTest, TheGridGrowsTo38RowsForSlot36AndNeverShrinks) {
  TFormVessa& f = Create();
  ASSERT_EQ(f.StringGridClients.RowCount(), 2);
  EXPECT_EQ(f.StringGridClients.Cell(0, 0), "Application");
  EXPECT_EQ(f.StringGridClients.Cell(6, 0), "LastAccess");
  EXPECT_EQ(f.StringGridClients.Cell(3, 1), " ");

  Client c;
  ASSERT_TRUE(c.ConnectAndGreet(defaultPort));
  // The request names slot 36 although the connection holds slot 0. Slots 0 to 36 and the heading
  // make 38 rows.
  ASSERT_TRUE(Payload(c.Request("MAIN36 H7 S9 M0").value_or("")));
  ASSERT_TRUE(PumpUntil([&] { return f.StringGridClients.RowCount() == 38; }));
  EXPECT_EQ(f.StringGridClients.Cell(2, 37), "user");
  ASSERT_TRUE(Payload(c.Request("MAIN3 H7 S9 M0").value_or("")));
  ASSERT_TRUE(PumpUntil([&] { return f.StringGridClients.Cell(2, 4) == "user"; }));
  EXPECT_EQ(f.StringGridClients.RowCount(), 38);

  // What the display is handed beyond the table is never shown; the heading row stays.
  GridCells cells;
  cells.fill("x");
  // Row 0 is the heading and row 45 lies beyond the last row, 37. Blanking row 37 afterwards is a
  // valid change that serves as a marker: once it is visible, the two calls made before it have
  // had their chance to do harm.
  f.Display().ShowGridRow(0, cells, 2);
  f.Display().ShowGridRow(45, cells, 46);
  f.Display().BlankGridRow(37);
  // Changes right after a flush are shown with the next one, an interval later.
  ASSERT_TRUE(PumpUntil([&] { return f.StringGridClients.Cell(2, 37) == " "; }));
  EXPECT_EQ(f.StringGridClients.RowCount(), 38);
  EXPECT_EQ(f.StringGridClients.Cell(0, 0), "Application");
  EXPECT_EQ(f.StringGridClients.Cell(2, 37), " ");
}

TEST_F(FormVessaTest, TheStartUpNotificationFillsCaptionAndStatusList) {
  TFormVessa& f = Create();
  EXPECT_EQ(f.Caption(), "Vessa Server");
  // Other pairs of values must leave the window alone; the pair 1 and 0 further down is the one
  // that fills it.
  NotifyMainWindow(0, 82);
  NotifyMainWindow(0, 85);
  NotifyMainWindow(1, 1);
  App().ProcessMessages();
  EXPECT_EQ(f.Caption(), "Vessa Server");
  EXPECT_TRUE(f.ListBox2.Items().empty());

  NotifyMainWindow(1, 0);
  App().ProcessMessages();
  // The caption at once; the addresses once the worker has resolved them.
  EXPECT_TRUE(f.Caption().starts_with(VersionText + " Domain: ")) << f.Caption();
  ASSERT_TRUE(PumpUntil([&] { return !f.StatusRefreshPending(); }));
  std::string user, domain;
  ASSERT_TRUE(platform::sys::CurrentUserAndDomain(user, domain));
  EXPECT_FALSE(VersionText.empty());
  EXPECT_EQ(f.Caption(), VersionText + " Domain: " + domain + " User: " + user);
  const std::vector<std::string>& items = f.ListBox2.Items();
  ASSERT_FALSE(items.empty());
  if (items != std::vector<std::string>{"NO IP"}) {
    const std::regex line("\\d+\\.\\d+\\.\\d+\\.\\d+ :" + std::to_string(defaultPort));
    for (const std::string& item : items) EXPECT_TRUE(std::regex_match(item, line)) << item;
  }
  const std::vector<std::string> resolved = platform::sys::ResolveIPv4(platform::sys::HostName());
  const auto up = platform::sys::UpInterfaceIPv4();
  // The expected count comes from the same lookups on this machine. With no address at all the
  // list still has its one "NO IP" line, hence at least 1.
  EXPECT_EQ(items.size(), std::max<size_t>(1, StatusAddresses(resolved, up).size()));
  // A host name that maps to loopback alone (as on a stock Debian machine): the interfaces'
  // own addresses are listed, so the one clients must use is there.
  if (!resolved.empty() &&
      std::all_of(resolved.begin(), resolved.end(), platform::sys::IsLoopbackIPv4)) {
    for (const auto& a : up) {
      const std::string line = a.address + " :" + std::to_string(defaultPort);
      if (!a.loopback) {
        EXPECT_NE(std::find(items.begin(), items.end(), line), items.end()) << line;
      }
    }
  }
}

TEST_F(FormVessaTest, TrayMenuOpensAtTheCursorOnARightPress) {
  TFormVessa& f = Create();
  // The added entry has to land before "Close App...", which stays last in the menu.
  f.AddTrayMenuItem("NetComm1", "Network communication...", [] {});
  std::vector<std::string> captions;
  for (const ui::MenuItem& item : f.popUpOptions.items) captions.push_back(item.caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"Show...", "Log...", "Network communication...",
                                                "Close App..."}));
  f.TrayIcon1.MouseDown(ui::MouseButton::Left, 5, 6);
  EXPECT_EQ(f.popUpOptions.PopupCount(), 0);
  f.TrayIcon1.MouseDown(ui::MouseButton::Right, 900, 760);
  EXPECT_EQ(f.popUpOptions.PopupCount(), 1);
  EXPECT_EQ(f.popUpOptions.PopupX(), 900);
  EXPECT_EQ(f.popUpOptions.PopupY(), 760);
  EXPECT_FALSE(f.Visible());
}

TEST_F(FormVessaTest, FilesSectionAndTipAreNamedAfterTheExecutable) {
  struct Case {
    const char* exe;
    const char* section;
    const char* tip;
  };
  // The section and the files drop only what follows the last dot and keep the case, so
  // korvath.v1.x gives korvath.v1.ini. The tip differs: KORVATH.bin is shown as Korvath, and
  // korvath.v1.x as korvath without the v1.
  for (const Case& c :
       {Case{"Korvath", "Korvath", "Korvath"}, Case{"KORVATH.bin", "KORVATH", "Korvath"},
        Case{"korvath.v1.x", "korvath.v1", "korvath"}}) {
    SCOPED_TRACE(c.exe);
    TFormVessa& f = Create(c.exe);
    EXPECT_EQ(f.SectionName(), c.section);
    EXPECT_EQ(f.IniPath(), dir.File(std::string(c.section) + ".ini"));
    EXPECT_EQ(f.LogPath(), dir.File(std::string(c.section) + ".TXT"));
    EXPECT_EQ(f.TrayIcon1.Tip(), c.tip);
    form.reset();
    App().Reset();
  }
}

TEST_F(FormVessaTest, WindowSitsAtTheBottomRightAlwaysOnTopWithACloseBoxOnly) {
  // Set before the window is created, which places itself by the screen size: left 1920 - 717 =
  // 1203, top 1080 - 481 = 599.
  App().SetScreenSize({1920, 1080});
  TFormVessa& f = Create();
  EXPECT_EQ(f.Bounds().left, 1920 - 717);
  EXPECT_EQ(f.Bounds().top, 1080 - 481);
  EXPECT_EQ(f.ClientWidth(), 717);
  EXPECT_EQ(f.ClientHeight(), 481);
  EXPECT_TRUE(f.StayOnTop());
  EXPECT_EQ(f.BorderIcons(), static_cast<unsigned>(ui::biSystemMenu));
  EXPECT_EQ(f.BitBtn1.Hint(), "Close application");
  EXPECT_EQ(f.BitBtn2.Hint(), "To icon");
  EXPECT_EQ(f.BitBtn3.Caption(), "Show Net");
}

TEST_F(FormVessaTest, LogMenuShowsTheInMemoryLog) {
  TFormVessa& f = Create();
  TVariablesForm viewer;
  EXPECT_FALSE(viewer.Visible());
  EXPECT_EQ(viewer.Caption(), "OrvoVariables");
  EXPECT_EQ(viewer.Memo1.Lines(), std::vector<std::string>{"Memo1"});
  f.SetLogViewer(&viewer);
  SaveErr("a line for the viewer");
  ASSERT_TRUE(f.popUpOptions.ClickItem("Log1"));
  EXPECT_TRUE(viewer.Visible());
  EXPECT_EQ(viewer.Caption(), "LOG file on heap (f_errAssigned=TRUE)");
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(viewer.Memo1.Lines(), lines);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().ends_with("] a line for the viewer"));
  // Asked again while it is open, the viewer shows the log as it is now.
  SaveErr("a line while the viewer is open");
  // The viewer holds a copy of the lines taken at the click, so the line logged since then needs a
  // second click to appear.
  ASSERT_TRUE(f.popUpOptions.ClickItem("Log1"));
  EXPECT_EQ(viewer.Memo1.Lines(), LogLines());
  EXPECT_TRUE(viewer.Memo1.Lines().back().ends_with("] a line while the viewer is open"));
}

TEST_F(FormVessaTest, ShowNetWalksTheNetworkItWasGiven) {
  TFormVessa& f = Create();
  auto net = std::make_shared<platform::netenum::MemoryNetEnum>();
  const int provider = net->Add(platform::netenum::MemoryNetEnum::kTop,
                                platform::netenum::kUsageContainer, "SMB Network");
  net->Add(provider, platform::netenum::kUsageContainer, "WORKGROUP");
  f.SetNetEnum(net);
  f.BitBtn3.Click();
  ASSERT_TRUE(PumpUntil([&] { return !f.WalkPending(); }));
  // The walk starts at the top, recorded as an empty name, and opens each container below it in
  // turn. The provider is opened but gets no node of its own, so the tree holds just the
  // workgroup.
  EXPECT_EQ(net->Opened(), (std::vector<std::string>{"", "SMB Network", "WORKGROUP"}));
  ASSERT_EQ(f.trvNetwork.Nodes().size(), 1u);
  EXPECT_EQ(f.trvNetwork.Nodes()[0].text, "WORKGROUP");
}

TEST_F(FormVessaTest, DestroyingTheWindowClosesEveryConnection) {
  Create();
  Client a, b;
  ASSERT_TRUE(a.ConnectAndGreet(defaultPort));
  ASSERT_TRUE(b.ConnectAndGreet(defaultPort));
  ASSERT_EQ(a.Request("LIST0 pc1(5)ORVOTEC"), "OK");
  // The clients are still connected at this point, so the window's destructor has to end their
  // connections itself and cannot wait for them to leave.
  form.reset();
  EXPECT_TRUE(a.WaitClosed());
  EXPECT_TRUE(b.WaitClosed());
  App().ProcessMessages();  // what the threads posted last finds no window and is dropped
  EXPECT_FALSE(Client().Connect(defaultPort));
}

}  // namespace
