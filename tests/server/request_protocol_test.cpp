// The request protocol over real loopback sockets against the real server.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/server_fixture.h"
#include "tests/support/thread_gates.h"
#include "util/status_number.h"

namespace {

using namespace servertest;
using namespace std::chrono_literals;

class ProtocolTest : public ServerTest {
 protected:
  // The user in slot 0: LIST stores it with its looked-up host name, MAIN M0 makes it a user.
  void RegisterUser(Client& user) {
    EXPECT_EQ(user.AskPlain("LIST0 pcB(7)Editor"), "OK");
    TCliente s = Slot(0);
    EXPECT_EQ(s.fold, "Editor");
    EXPECT_EQ(s.IdApp, 7);
    EXPECT_EQ(s.IdPcApp, "pcB");
    EXPECT_EQ(s.IP, "127.0.0.1");
    EXPECT_EQ(s.HostName, "host.test");  // looked up, as the slot had none
    EXPECT_TRUE(Logged("LIST: [0]  "));
    EXPECT_EQ(user.Ask("MAIN0 H11 S22 M0"), "M0");
  }

  // The main in slot 1; while it holds the main, the user's MAIN is refused either way, which
  // leaves slot 0 "local".
  void RegisterMainAndRefuseASecond(Client& main, Client& user) {
    EXPECT_EQ(main.AskPlain("LIST1 pcA(0)ORVOTEC"), "OK");
    EXPECT_EQ(main.Ask("MAIN1 H100 S200 M1"), "M1");
    EXPECT_EQ(Slot(1).tipo, 1);
    EXPECT_EQ(Slot(1).hnd, 100);
    EXPECT_EQ(Slot(1).wms, 200);
    EXPECT_EQ(user.Ask("MAIN0 H11 S22 M1"), "M-1");
    EXPECT_EQ(user.Ask("MAIN0 H11 S22 M0"), "M-1");
    EXPECT_EQ(Slot(0).tipo, -1);
    EXPECT_EQ(display_.Read([&] { return display_.rows[1][2]; }), "local");
    EXPECT_EQ(main.Ask("MAIN1 H100 S200 M1"), "M1");
  }

  bool WaitSummary(const std::string& text) {
    return display_.WaitFor(
        [&] { return !display_.summaries.empty() && display_.summaries.back() == text; });
  }

  // QUIT: "OK" arrives, then the connection closes, then slot 0 is freed and its row blanked.
  void QuitFreesSlot0(Client& user) {
    EXPECT_EQ(user.AskPlain("QUIT0 pcB(7)Editor"), "OK");
    EXPECT_TRUE(user.WaitClosed());
    ASSERT_TRUE(WaitLogged("Close existing: [0]"));
    EXPECT_TRUE(display_.WaitFor([&] {
      return std::find(display_.blanked.begin(), display_.blanked.end(), 1) !=
             display_.blanked.end();
    }));
    EXPECT_EQ(Slot(0).fold, "");
  }
};

TEST_F(ProtocolTest, FirstRequestsOfTwoClients) {
  std::string g;
  auto user = Connect(&g);
  EXPECT_EQ(g, "0");  // the lowest free slot
  RegisterUser(*user);
  auto main = Connect(&g);
  EXPECT_EQ(g, "1");
  RegisterMainAndRefuseASecond(*main, *user);

  // Slot 0 is "local" now, so there is nobody to message; a MAIN without index (slot 0,
  // no main check) makes it a user again.
  EXPECT_EQ(main->Ask("MESG1 U1"), "U-1");
  EXPECT_EQ(user->Ask("MAIN H11 S22 M0"), "M0");  // no index: slot 0, no check
  main->Send("MESG1 H0 S0 M0 U1");
  EXPECT_EQ(main->Headed(), "U0H11S22");
  EXPECT_EQ(main->Headed(), "U-1");

  EXPECT_EQ(user->AskPlain(R"(INFO0 "pcB.lan" "LAN")"), "OK");
  EXPECT_EQ(Slot(0).HostName, "pcB.lan");
  EXPECT_EQ(Slot(0).DomainName, "LAN");
  EXPECT_EQ(user->Ask("INDX0 pcB(7)Editor"), "I0P0");
  EXPECT_EQ(user->Ask("NAME"), "The server is active");

  ASSERT_TRUE(WaitSummary("2 users, 1 OVT user"));
  EXPECT_EQ(display_.Read([&] { return display_.tray.back(); }), true);
  GridCells row = display_.Read([&] { return display_.rows[1]; });
  EXPECT_EQ(row[0], "Editor");
  EXPECT_EQ(row[2], "user");
  EXPECT_EQ(row[4], "pcB.lan");

  QuitFreesSlot0(*user);
  if (HasFatalFailure()) return;
  auto again = Connect(&g);
  EXPECT_EQ(g, "0");
  EXPECT_TRUE(WaitSummary("1 user, 1 OVT user"));
  EXPECT_TRUE(Logged("IdTCPServer1Connect: m=0"));
  EXPECT_TRUE(Logged("IdTCPServer1Connect: m=1"));
}

TEST_F(ProtocolTest, HeaderAndWordFailuresAnswerWrongCode) {
  auto c = Connect();
  std::string h = Header();
  std::string bad = h.substr(0, 11) + (h[11] == '0' ? '1' : '0');
  const std::string lines[] = {
      "12345678901",  // shorter than a header
      h,              // a header and nothing else
      h + "NAM",      // fewer than four characters after it
      bad + "NAME",   // one digit of the code wrong
      h + "list 1",   // the words are case-sensitive
      h + "STOU5",
      h + "XYZW",
  };
  for (const std::string& line : lines) {
    c->SendRaw(line + "\r\n");
    EXPECT_EQ(c->Line(), "Wrong code") << line;
  }
  // The connection stays open; only words after a valid header reach Label1.
  EXPECT_EQ(c->Ask("NAME and more"), "The server is active");
  auto words = display_.Read([&] { return display_.words; });
  EXPECT_EQ(words, (std::vector<std::string>{"list", "STOU", "XYZW", "NAME"}));
}

TEST_F(ProtocolTest, FourCharacterPiecesOfTheKeywordText) {
  auto c = Connect();
  EXPECT_EQ(c->AskPlain("IST 3 a(1)App"), "OK");  // LIST
  EXPECT_EQ(Slot(0).fold, "App");
  EXPECT_EQ(c->AskPlain("T NA0 b(2)Other"), "OK");  // LIST
  EXPECT_EQ(Slot(1).fold, "Other");
  EXPECT_EQ(c->Ask("E QU"), "The server is active");  // NAME
  EXPECT_EQ(c->AskPlain("S ST0 a(1)App"), "OK");      // ERAS
  ASSERT_TRUE(WaitLogged("Close existing: [0]"));
  EXPECT_EQ(c->AskPlain("P st"), "OK");  // STOP
  EXPECT_TRUE(c->WaitClosed());
  EXPECT_TRUE(WaitLogged("Disconnect"));
  EXPECT_EQ(Slot(1).fold, "Other");  // STOP frees nothing
}

TEST_F(ProtocolTest, ListWithoutSlotGetsNoReply) {
  auto c = Connect();
  c->Send("LIST no bracket here");                    // no index and no "["
  c->Send("LIST Nobody[x");                           // bracket form without a match
  EXPECT_EQ(c->Ask("NAME"), "The server is active");  // the next line is NAME's
  for (int i = 0; i < kSlotCount; ++i) EXPECT_EQ(Slot(i).fold, "") << i;
  // An empty application text stores the rest but leaves the slot free.
  EXPECT_EQ(c->AskPlain("LIST4 pc(3)"), "OK");
  EXPECT_EQ(Slot(0).IdPcApp, "pc");
  EXPECT_EQ(Slot(0).fold, "");
}

TEST_F(ProtocolTest, StatusNumberSyntax) {
  auto c = Connect();
  struct Case {
    const char* arg;
    const char* reply;
  };
  const Case cases[] = {
      {"", "0"},
      {"-1", "4294967295"},
      {"$FF", "255"},
      {"0x10", "16"},
      {"X1f", "31"},
      {"  +12", "12"},
      {"-$1", "4294967295"},
      {"2147483647", "2147483647"},
      {"$FFFFFFFF", "4294967295"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(c->Ask(std::string("stou") + k.arg), k.reply) << k.arg;
    EXPECT_EQ(c->Ask("stin"), k.reply) << k.arg;
  }
  EXPECT_EQ(display_.Read([&] { return display_.statusNumbers.back(); }), 4294967295u);
  // A bad value closes the connection without reply and leaves the number alone.
  for (const char* bad : {"12 ", "abc", "2147483648", "$100000000", "0x", " ", "1-"}) {
    EXPECT_EQ(c->Ask("stou7"), "7");
    c->Send(std::string("stou") + bad);
    EXPECT_TRUE(c->WaitClosed()) << bad;
    EXPECT_EQ(StatusNumber.load(), 7u) << bad;
    c = Connect();
  }
}

TEST_F(ProtocolTest, IndexDigitsBeyond32BitsCloseTheConnection) {
  struct Case {
    const char* request;
    const char* before;  // what arrives before the close
  };
  const Case cases[] = {
      {"LIST99999999999 a(1)b", nullptr}, {"MAIN2147483648 M1", nullptr},
      {"INDX99999999999", nullptr},       {"MESG99999999999 U1", nullptr},
      {"INFO99999999999 \"h\"", nullptr}, {"QUIT99999999999 a(1)b", "OK"},
      {"ERAS99999999999 a(1)b", "OK"},
  };
  for (const Case& k : cases) {
    auto c = Connect();
    c->Send(k.request);
    if (k.before) {
      EXPECT_EQ(c->Line(), k.before) << k.request;
    }
    EXPECT_TRUE(c->WaitClosed()) << k.request;
  }
  for (int i = 0; i < kSlotCount; ++i) EXPECT_EQ(Slot(i).fold, "") << i;
  EXPECT_TRUE(server_.Active());
  EXPECT_EQ(Connect()->Ask("NAME"), "The server is active");
}

TEST_F(ProtocolTest, IndexAbove36NeverTouchesSlotsOrGrid) {
  for (int i = 0; i < kSlotCount; i += 2) {  // even slots in use, odd ones free
    TCliente c;
    c.fold = "App" + std::to_string(i);
    c.IdApp = i;
    c.IdPcApp = "pc";
    c.tipo = 0;
    c.hnd = i + 1;
    c.wms = i + 2;
    SetSlot(i, c);
  }
  SlotArray<TCliente> before;
  for (int i = 0; i < kSlotCount; ++i) before[i] = Slot(i);

  auto c = Connect();
  for (const char* idx : {"37", "99", "2147483647"}) {
    std::string n = idx;
    c->Send("LIST" + n + " no parenthesis");  // the given index would be used: no reply
    EXPECT_EQ(c->Ask("MAIN" + n + " H5 S6 M1"), "M-1");
    EXPECT_EQ(c->Ask("INDX" + n + " no parenthesis"), "I-1P-1");
    EXPECT_EQ(c->AskPlain("INFO" + n + " \"h\" \"d\""), "OK");
    EXPECT_EQ(c->AskPlain("ERAS" + n + " whoever"), "OK");
    c->Send("MESG" + n + " U1");
    std::vector<std::string> got;
    for (std::string l = c->Headed(); l != "U-1" && got.size() < 40; l = c->Headed())
      got.push_back(l);
    EXPECT_EQ(got.size(), 19u);  // every even slot is a user with handle and number
  }
  EXPECT_EQ(c->Ask("NAME"), "The server is active");
  for (int i = 0; i < kSlotCount; ++i) {
    TCliente s = Slot(i);
    EXPECT_EQ(s.fold, before[i].fold) << i;
    EXPECT_EQ(s.tipo, before[i].tipo) << i;
    EXPECT_EQ(s.hnd, before[i].hnd) << i;
    EXPECT_EQ(s.HostName, before[i].HostName) << i;
  }
  EXPECT_EQ(server_.clients.Snapshot().table.gridRowCount, 2);
  EXPECT_EQ(display_.Read([&] { return display_.shownRows.size(); }), 0u);
  EXPECT_EQ(display_.Read([&] { return display_.blanked.size(); }), 0u);
}

TEST_F(ProtocolTest, FullTableRefusesNewConnections) {
  auto early = Connect();  // connected while there is room
  for (int i = 0; i < kSlotCount; ++i) {
    TCliente c;
    c.fold = "App" + std::to_string(i);
    c.IdApp = 5;
    SetSlot(i, c);
  }
  Client late(port_);
  ASSERT_TRUE(late.Ok());
  EXPECT_EQ(late.Line(), "<closed>");  // no greeting
  EXPECT_TRUE(WaitLogged("IdTCPServer1Connect: m=-1"));
  // A connected client whose identification matches nothing takes the slot it sent.
  EXPECT_EQ(early->AskPlain("LIST5 pc(1)New"), "OK");
  EXPECT_EQ(Slot(5).fold, "New");
  EXPECT_EQ(early->Ask("INDX"), "I0P-1");
  EXPECT_EQ(early->Ask("INDX12"), "I12P-1");
}

TEST_F(ProtocolTest, SlotChoiceOverTheWire) {
  auto c = Connect();
  EXPECT_EQ(c->AskPlain("LIST9 pc(5)App"), "OK");  // a new client: lowest free, not 9
  EXPECT_EQ(Slot(0).fold, "App");
  EXPECT_EQ(c->AskPlain("LIST9 pc(5)App"), "OK");  // the same client stays in its slot
  EXPECT_EQ(Slot(1).fold, "");
  EXPECT_EQ(c->Ask("INDX9 pc(5)App"), "I0P0");
  EXPECT_EQ(c->Ask("INDX"), "I1P-1");  // allocation names the lowest free slot
  EXPECT_EQ(Slot(1).fold, "");         // without taking it
  // A name over 32 characters is stored cut, so each LIST takes a further slot.
  std::string longName(40, 'n');
  EXPECT_EQ(c->AskPlain("LIST0 " + longName + "(1)Long"), "OK");
  EXPECT_EQ(c->AskPlain("LIST0 " + longName + "(1)Long"), "OK");
  EXPECT_EQ(Slot(1).IdPcApp, std::string(32, 'n'));
  EXPECT_EQ(Slot(2).fold, "Long");
  EXPECT_EQ(c->AskPlain("ERAS0 pc(5)App"), "OK");
  EXPECT_TRUE(WaitLogged("Close existing: [0]"));
  // A freed slot shown again shows empty texts, its kind and the time of the showing.
  EXPECT_EQ(c->Ask("MAIN0 H1 S1 M0"), "M0");
  GridCells freed = display_.Read([&] { return display_.rows[1]; });
  EXPECT_EQ(freed, (GridCells{"", "", "user", "", "", "", freed[6]}));
  EXPECT_FALSE(freed[6].empty());
  // INFO needs the slot's grid row: row 10 does not exist yet.
  EXPECT_EQ(c->AskPlain(R"(INFO9 "h9" "d9")"), "OK");
  EXPECT_EQ(Slot(9).HostName, "");
  EXPECT_EQ(c->Ask("MAIN9 M0"), "M0");  // shows row 10
  EXPECT_EQ(c->AskPlain(R"(INFO9 "h9" "d9")"), "OK");
  EXPECT_EQ(Slot(9).HostName, "h9");
  EXPECT_EQ(Slot(9).DomainName, "d9");
  // MAIN: kind 256 is granted as such and stored as 0 ("user"); no H and S store 0.
  EXPECT_EQ(c->Ask("MAIN9 H7 S8 M256"), "M256");
  EXPECT_EQ(Slot(9).tipo, 0);
  EXPECT_EQ(c->Ask("MAIN9 M1"), "M1");
  EXPECT_EQ(Slot(9).hnd, 0);
  EXPECT_EQ(Slot(9).wms, 0);
  EXPECT_EQ(c->Ask("MESG9"), "U-1");
  EXPECT_EQ(c->Ask("MESG9 U0"), "U-1");
}

TEST_F(ProtocolTest, DroppedConnectionKeepsItsSlot) {
  {
    auto c = Connect();
    EXPECT_EQ(c->AskPlain("LIST0 pc(3)Stays"), "OK");
  }
  ASSERT_TRUE(WaitLogged("IdTCPServer1Disconnect"));
  EXPECT_EQ(Slot(0).fold, "Stays");
  EXPECT_TRUE(display_.WaitFor([&] {
    return !display_.summaries.empty() && display_.summaries.back() == "1 user, 0 OVT user";
  }));
  std::string g;
  auto next = Connect(&g);
  EXPECT_EQ(g, "1");
}

TEST_F(ProtocolTest, NonAsciiArrivesAsQuestionMarks) {
  auto c = Connect();
  EXPECT_EQ(c->AskPlain("LIST0 n\xC3\xA9(1)App\xFF"), "OK");
  EXPECT_EQ(Slot(0).IdPcApp, "n??");
  EXPECT_EQ(Slot(0).fold, "App?");
  EXPECT_TRUE(
      display_.WaitFor([&] { return display_.rows.count(1) && display_.rows[1][0] == "App?"; }));
}

TEST_F(ProtocolTest, LineLengthLimit) {
  auto c = Connect();
  std::string h = Header();
  std::string longest = h + "NAME" + std::string(16384 - 16, 'x');
  ASSERT_EQ(longest.size(), 16384u);
  c->SendRaw(longest + "\n");
  EXPECT_EQ(Payload(c->Line()).value_or("<bad>"), "The server is active");
  c->SendRaw(longest + "x\n");  // one character over
  EXPECT_TRUE(c->WaitClosed());
  EXPECT_TRUE(server_.Active());
}

// The reverse lookup runs outside the lock; a slow result lands only in a slot that still
// holds the same client and still has no host name.
TEST_F(ProtocolTest, SlowLookupNeverOverwritesAnotherClient) {
  struct Case {
    const char* meanwhile;  // what another connection does while the first lookup waits
    const char* host;       // slot 0's host name afterwards
    const char* name;
  };
  const Case cases[] = {
      {"take", "", "b"},             // slot 0 freed and taken by another client
      {"info", "set by info", "a"},  // the same client, named by INFO meanwhile
      {"", "first", "a"},            // nothing happened: the lookup's name is stored
  };
  for (const Case& k : cases) {
    server_.Stop();
    server_.clients.With([](TableTransaction& tx) { tx.table().ResetAll(); });
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto calls = std::make_shared<std::atomic<int>>(0);
    server_.hostLookup = [released, calls](const std::string&) {
      if (calls->fetch_add(1) == 0) {
        released.wait_for(10s);
        return std::string("first");
      }
      return std::string("second");
    };
    server_.Start(0);
    port_ = server_.Port();

    auto a = Connect();
    auto other = Connect();
    a->Send("LIST0 a(1)A");
    ASSERT_TRUE(WaitLogged("LIST: [0]  ")) << k.meanwhile;
    // The lookup that waits is a's: its thread may come to the hook later than the line is
    // logged, and b's LIST must not take the first call in its place.
    ASSERT_TRUE(testsupport::Eventually([&] { return calls->load() == 1; })) << k.meanwhile;
    std::string m = k.meanwhile;
    if (m == "take") {
      EXPECT_EQ(other->AskPlain("ERAS0 a(1)A"), "OK");
      EXPECT_EQ(other->AskPlain("LIST0 b(2)B"), "OK");
      // An INFO with an empty host name leaves the slot open to a lookup's result again.
      EXPECT_EQ(other->AskPlain(R"(INFO0 "" "d")"), "OK");
    } else if (m == "info") {
      EXPECT_EQ(other->AskPlain(R"(INFO0 "set by info" "d")"), "OK");
    }
    release.set_value();
    EXPECT_EQ(a->Line(), "OK") << m;
    EXPECT_EQ(Slot(0).HostName, k.host) << m;
    EXPECT_EQ(Slot(0).IdPcApp, k.name) << m;
    InitLogFile(dir_.File("Korvath.TXT"), "LOG-FILE Korvath");  // a fresh copy for the next case
  }
}

// A lookup stuck in the resolver does not hold up Stop: the waiting LIST is abandoned, its
// late result is discarded, and a restarted server looks up again.
TEST_F(ProtocolTest, StopDoesNotWaitForAStuckLookup) {
  server_.Stop();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto entered = std::make_shared<std::atomic<bool>>(false);
  auto returned = std::make_shared<std::atomic<bool>>(false);
  server_.hostLookup = [released, entered, returned](const std::string&) {
    entered->store(true);
    released.wait_for(30s);  // stuck until the test lets go
    returned->store(true);
    return std::string("too.late");
  };
  server_.Start(0);
  port_ = server_.Port();
  auto c = Connect();
  c->Send("LIST0 a(1)A");
  // Stuck in the lookup: a Stop that comes before the lookup has begun leaves it unmade.
  ASSERT_TRUE(testsupport::Eventually([&] { return entered->load(); }));
  const auto start = std::chrono::steady_clock::now();
  server_.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_FALSE(server_.Active());
  release.set_value();
  ASSERT_TRUE(testsupport::Eventually([&] { return returned->load(); }));
  EXPECT_EQ(Slot(0).HostName, "");  // the abandoned result was not stored

  server_.hostLookup = [](const std::string&) { return std::string("found.now"); };
  server_.Start(0);
  port_ = server_.Port();
  auto again = Connect();
  EXPECT_EQ(again->AskPlain("LIST0 a(1)A"), "OK");
  EXPECT_EQ(Slot(0).HostName, "found.now");
}

// 200 clients connected at once, each registering, querying and leaving again, with at most
// 37 registered at any moment (the table's size).
TEST_F(ProtocolTest, TwoHundredClientsAtOnce) {
  constexpr int kClients = 200;
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<Client>(port_));
    ASSERT_TRUE(clients.back()->Ok()) << i;
  }
  testsupport::Room room(static_cast<size_t>(kSlotCount));
  // Every client has its greeting before any registers: a connection the server takes while
  // all slots are in use is closed at once, and a slow accept must not make it one.
  testsupport::Latch greeted(static_cast<size_t>(kClients));
  std::atomic<int> failures{0};
  std::vector<std::string> firstFailure(kClients);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < clients.size(); ++i) {
    threads.emplace_back([&, i] {
      Client& c = *clients[i];
      auto fail = [&](const std::string& what) {
        if (firstFailure[i].empty()) firstFailure[i] = what;
        ++failures;
      };
      std::string greeting = c.Headed();
      greeted.ArriveAndWait();
      if (greeting.empty() || greeting.find_first_not_of("0123456789") != std::string::npos)
        return fail("greeting " + greeting);
      const std::string id =
          "pc" + std::to_string(i) + "(" + std::to_string(i + 1) + ")App" + std::to_string(i);
      for (int round = 0; round < 3; ++round) {
        room.Acquire();
        std::string r = c.AskPlain("LIST" + greeting + " " + id);
        if (r != "OK") fail("LIST " + r);
        std::string indx = c.Ask("INDX" + greeting + " " + id);
        size_t p = indx.find('P');
        if (indx.size() < 4 || indx[0] != 'I' || p == std::string::npos ||
            indx.substr(1, p - 1) != indx.substr(p + 1))
          fail("INDX " + indx);
        std::string slot = p == std::string::npos ? "0" : indx.substr(1, p - 1);
        if (c.Ask("MAIN" + slot + " H" + std::to_string(i + 1) + " S9 M0") != "M0") fail("MAIN");
        if (c.Ask("stin").find_first_not_of("0123456789") != std::string::npos) fail("stin");
        if (c.Ask("MESG" + slot + " U0") != "U-1") fail("MESG");
        if (c.AskPlain("ERAS" + slot + " " + id) != "OK") fail("ERAS");
        // The connection's next request runs after ERAS has freed the slot.
        if (c.Ask("INDX" + slot + " " + id).find("P-1") == std::string::npos) fail("not freed");
        room.Release();
      }
      if (c.Ask("NAME") != "The server is active") fail("NAME");
    });
  }
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < firstFailure.size(); ++i) EXPECT_EQ(firstFailure[i], "") << "client " << i;
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(server_.Active());
  for (int i = 0; i < kSlotCount; ++i) EXPECT_EQ(Slot(i).fold, "") << i;
  clients.clear();
  EXPECT_TRUE(display_.WaitFor([&] {
    return !display_.summaries.empty() && display_.summaries.back() == "0 user, 0 OVT user";
  }));
}

}  // namespace
