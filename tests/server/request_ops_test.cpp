// The table operations on their own: index token, identification and slot choice, removal,
// the main rule, the messaging filter, keyed values, INFO's names, the grid row, counting.
#include "server/request_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/request_server.h"
#include "tests/server/server_fixture.h"
#include "util/log.h"

namespace {

using servertest::Recorder;

TCliente Entry(const std::string& fold, int32_t id, const std::string& name) {
  TCliente c;
  c.fold = fold;
  c.IdApp = id;
  c.IdPcApp = name;
  return c;
}

class OpsTest : public servertest::LoggedTest {
 protected:
  void SetUp() override {
    LoggedTest::SetUp();
    t.ResetAll();
  }

  ClientTable t;
  Recorder rec;
};

struct NumCase {
  const char* args;
  int32_t index;
  const char* indexText;
  const char* remaining;
};

TEST_F(OpsTest, GetNumItmKeepsOnlyTheDigitsOfTheToken) {
  const NumCase cases[] = {
      {"12 abc(1)x", 12, "12", "abc(1)x"},
      {"a1b2   rest  ", 12, "12", "rest  "},
      {"-5 x", 5, "5", "x"},  // the sign is lost
      {"007 x", 7, "007", "x"},
      {" x y", -1, "", "x y"},  // a blank right after the word: no index
      {"", -1, "", ""},
      {"abc", -1, "", ""},
      {"3", 3, "3", ""},
      {"2147483647 z", 2147483647, "2147483647", "z"},
      {"0000000000000000000009 z", 9, "0000000000000000000009", "z"},
  };
  for (const NumCase& c : cases) {
    RequestValues v;
    GetNumItm(v, c.args);
    EXPECT_EQ(v.index, c.index) << c.args;
    EXPECT_EQ(v.indexText, c.indexText) << c.args;
    EXPECT_EQ(v.remaining, c.remaining) << c.args;
    EXPECT_EQ(v.log, PendingLog{"GetNumItm: " + std::string(c.args)}) << c.args;
  }
  // The line is handed back for the caller to write once the table is free, never written here.
  EXPECT_FALSE(Logged("GetNumItm: 12 abc(1)x"));
}

TEST_F(OpsTest, GetNumItmFailsOnDigitsBeyond32Bits) {
  for (const char* args : {"2147483648 x", "99999999999", "1x2x3x4x5x6x7x8x9x0x1"}) {
    RequestValues v;
    EXPECT_THROW(GetNumItm(v, args), RequestError) << args;
  }
}

struct IdCase {
  const char* args;
  bool yields;
  int32_t index;
  const char* name;
  int32_t id;
  const char* remaining;
  int matched;
  const char* outcome;
};

TEST_F(OpsTest, FindClientIdentifiesAndChoosesTheSlot) {
  // Slot 0 and 4 hold the same identification; 2 holds an ORVOTEC entry; 1 and 3 are free.
  t.slots[0] = Entry("App", 5, "pc");
  t.slots[2] = Entry("Main ORVOTEC 7", 1, "srv");
  t.slots[4] = Entry("App", 5, "pc");
  const IdCase cases[] = {
      // Exact match of name, id and text: the lower slot wins, whatever index was sent.
      {"9 pc(5)App", true, 0, "pc", 5, "App", 0, " existing"},
      // No match: the lowest free slot, not the index sent.
      {"9 pc(6)App", true, 1, "pc", 6, "App", -1, " added"},
      {"9 pc(5)app", true, 1, "pc", 5, "app", -1, " added"},  // case-sensitive
      // The id in the integer syntax of stou; an invalid one counts as -1 and goes on.
      {"9 pc( $5)App", true, 0, "pc", 5, "App", 0, " existing"},
      {"9 pc(0x5)App", true, 0, "pc", 5, "App", 0, " existing"},
      {"9 pc(-1)App", true, 1, "pc", -1, "App", -1, " added"},
      {"9 pc(five)App", true, 1, "pc", -1, "App", -1, " added"},
      {"9 pc(5 )App", true, 1, "pc", -1, "App", -1, " added"},
      // Early stops: the given index, no search.
      {"9 plain text", true, 9, "", -1, "plain text", -1, " new"},
      {"9 (5)App", true, 9, "", -1, "(5)App", -1, " new"},
      {"9 pc(5", true, 9, "pc", -1, "5", -1, " new"},
      {"9 pc()App", true, 9, "pc", -1, ")App", -1, " new"},
      // Bracket form: found by name inside fold, never allocates.
      {" ORVOTEC[anything", true, 2, "ORVOTEC", -1, "ORVOTEC[anything", 2, " existing old"},
      {"5", false, 5, "", -1, "", -1, ""},  // an index with nothing after it
      {" Nobody[x", false, -1, "Nobody", -1, "Nobody[x", -1, ""},
      {" [x", false, -1, "", -1, "[x", -1, ""},
      {" no bracket", false, -1, "", -1, "no bracket", -1, ""},
  };
  for (const IdCase& c : cases) {
    RequestValues v;
    EXPECT_EQ(FindClient(t, v, c.args), c.yields) << c.args;
    EXPECT_EQ(v.index, c.index) << c.args;
    EXPECT_EQ(v.name, c.name) << c.args;
    EXPECT_EQ(v.id, c.id) << c.args;
    EXPECT_EQ(v.remaining, c.remaining) << c.args;
    EXPECT_EQ(v.matched, c.matched) << c.args;
    EXPECT_EQ(v.outcome, c.outcome) << c.args;
  }
}

TEST_F(OpsTest, FullTableLeavesTheSentIndex) {
  for (int i = 0; i < kSlotCount; ++i) t.slots[i] = Entry("X" + std::to_string(i), i, "n");
  RequestValues v;
  EXPECT_TRUE(FindClient(t, v, "7 new(1)Y"));
  EXPECT_EQ(v.index, 7);
  EXPECT_EQ(v.outcome, " new");
  EXPECT_EQ(v.log, (PendingLog{"GetNumItm: 7 new(1)Y", "GetNewIdx: "}));
  EXPECT_EQ(LowestFreeSlot(t), -1);
}

TEST_F(OpsTest, CloseClientResetsBlanksAndLogs) {
  t.slots[4] = Entry("App", 5, "pc");
  t.slots[4].tipo = 1;
  t.slots[4].hnd = 10;
  t.slots[4].HostName = "h";
  RequestValues v;
  EXPECT_TRUE(CloseClient(t, v, "4 pc(5)App", rec));
  EXPECT_EQ(v.log, (PendingLog{"GetNumItm: 4 pc(5)App", "Close existing: [4]"}));
  EXPECT_EQ(t.slots[4].fold, "");
  EXPECT_EQ(t.slots[4].tipo, -1);
  EXPECT_EQ(t.slots[4].hnd, 0);
  EXPECT_EQ(t.slots[4].IdApp, 0);
  EXPECT_EQ(t.slots[4].HostName, "");
  EXPECT_EQ(rec.blanked, std::vector<int>{5});

  // An index and a rest without "(" frees the given slot, whoever holds it.
  t.slots[6] = Entry("Other", 1, "x");
  RequestValues w;
  EXPECT_TRUE(CloseClient(t, w, "06 whatever", rec));
  EXPECT_EQ(w.log.back(), "Close new: [06]");
  EXPECT_EQ(t.slots[6].fold, "");

  // A complete identification matching nothing resets the lowest free slot.
  t.slots[0] = Entry("A", 1, "a");
  RequestValues u;
  EXPECT_TRUE(CloseClient(t, u, "9 zz(1)None", rec));
  EXPECT_EQ(u.log, (PendingLog{"GetNumItm: 9 zz(1)None", "GetNewIdx: 1", "Close added: [1]"}));
  EXPECT_EQ(t.slots[0].fold, "A");

  // Nothing found, or an index that names no slot: nothing removed.
  RequestValues n;
  EXPECT_FALSE(CloseClient(t, n, " Nobody[", rec));
  RequestValues big;
  EXPECT_FALSE(CloseClient(t, big, "37 whoever", rec));
  EXPECT_EQ(rec.blanked, (std::vector<int>{5, 7, 2}));
}

TEST_F(OpsTest, MainRuleLooksAtTheWholeTable) {
  EXPECT_EQ(MainRule(t, 3, 1), 1);
  t.slots[3].tipo = 1;
  EXPECT_EQ(MainRule(t, 3, 1), 1);   // the main itself may ask again
  EXPECT_EQ(MainRule(t, 4, 1), -1);  // another slot holds kind 1
  EXPECT_EQ(MainRule(t, 4, 0), -1);
  EXPECT_EQ(MainRule(t, -1, 1), 1);  // no index: no check
  EXPECT_EQ(StoredKind(256), 0);
  EXPECT_EQ(StoredKind(255), -1);
  EXPECT_EQ(StoredKind(-1), -1);
  EXPECT_EQ(StoredKind(1), 1);
  EXPECT_EQ(KindText(StoredKind(256)), "user");
}

TEST_F(OpsTest, MessagingFilter) {
  auto set = [&](int i, int8_t tipo, int32_t hnd, int32_t wms) {
    t.slots[i].tipo = tipo;
    t.slots[i].hnd = hnd;
    t.slots[i].wms = wms;
  };
  set(1, 0, 10, 11);   // qualifies
  set(2, 1, 10, 11);   // main
  set(3, -1, 10, 11);  // local
  set(4, 5, 10, 11);   // any other kind shows local
  set(5, 0, 0, 11);    // no handle
  set(6, 0, 10, 0);    // no message number
  set(7, 0, 12, 13);   // the requester
  set(8, 0, -3, 4);    // free but written by MAIN: qualifies
  EXPECT_EQ(MessageTargets(t, 7), (std::vector<int>{1, 8}));
  EXPECT_EQ(MessageTargets(t, -1), (std::vector<int>{1, 7, 8}));
}

TEST_F(OpsTest, KeyedValuesAreTakenInOrderWithTheirSpansRemoved) {
  struct Case {
    const char* text;
    KeyedValues want;
  };
  const Case cases[] = {
      {"H100 S200 M1", {100, 200, 1, 0}},
      {"H123S4567M1", {123, 4567, 1, 0}},
      {"M1", {0, 0, 1, 0}},
      {"", {0, 0, -1, 0}},
      {"U1", {0, 0, -1, 1}},
      {"H5 U-2", {5, 0, -1, -2}},
      {"S2.5 M3.5", {0, 2, 4, 0}},
      {"MATH5", {0, 0, -1, 0}},    // the H inside a word is no tag
      {"XH5S7", {0, 7, -1, 0}},    // H after a letter is no tag; S after a digit is
      {"H1H2 S3", {1, 3, -1, 0}},  // only the first H counts
  };
  for (const Case& c : cases) {
    KeyedValues k = ReadKeyedValues(c.text, true);
    EXPECT_EQ(k.H, c.want.H) << c.text;
    EXPECT_EQ(k.S, c.want.S) << c.text;
    EXPECT_EQ(k.M, c.want.M) << c.text;
    EXPECT_EQ(k.U, c.want.U) << c.text;
  }
  EXPECT_EQ(ReadKeyedValues("U5", false).U, 0);
}

TEST_F(OpsTest, InfoNamesAreTheFirstTwoQuotedStrings) {
  struct Case {
    const char* text;
    const char* host;
    const char* domain;
  };
  const Case cases[] = {
      {R"("host1" "dom1")", "host1", "dom1"},
      {R"(x"h"y"d"z"more")", "h", "d"},
      {R"("h" "d)", "h", "old-d"},  // missing closing quote ends the reading
      {R"("h)", "old-h", "old-d"},
      {R"(no quotes)", "old-h", "old-d"},
      {R"("" "")", "", ""},
  };
  for (const Case& c : cases) {
    TCliente s;
    s.HostName = "old-h";
    s.DomainName = "old-d";
    ReadInfoNames(c.text, s);
    EXPECT_EQ(s.HostName, c.host) << c.text;
    EXPECT_EQ(s.DomainName, c.domain) << c.text;
  }
}

TEST_F(OpsTest, GridRowCellsAndRowCount) {
  t.slots[3] = Entry("App", 5, "pc");
  t.slots[3].tipo = 0;
  t.slots[3].IP = "127.0.0.1";
  t.slots[3].HostName = "h";
  t.slots[3].DomainName = "d";
  PendingLog log;
  ShowListBoxItem(t, 3, rec, log);
  ASSERT_EQ(rec.rows.count(4), 1u);
  const GridCells& row = rec.rows[4];
  EXPECT_EQ(row[0], "App");
  EXPECT_EQ(row[1], "pc");
  EXPECT_EQ(row[2], "user");
  EXPECT_EQ(row[3], "127.0.0.1");
  EXPECT_EQ(row[4], "h");
  EXPECT_EQ(row[5], "d");
  EXPECT_FALSE(row[6].empty());
  EXPECT_EQ(t.gridRowCount, 5);
  EXPECT_EQ(log, PendingLog{"ShowListBoxItem: snn=3"});

  ShowListBoxItem(t, 1, rec, log);  // never shrinks
  EXPECT_EQ(t.gridRowCount, 5);
  EXPECT_EQ(rec.maxRowCount, 5);
  ShowListBoxItem(t, 36, rec, log);
  EXPECT_EQ(t.gridRowCount, 38);
  ShowListBoxItem(t, 37, rec, log);  // names no slot
  EXPECT_EQ(t.gridRowCount, 38);
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(rec.rows.count(38), 0u);
  EXPECT_EQ(KindText(1), "main");
  EXPECT_EQ(KindText(-1), "local");
  EXPECT_EQ(KindText(7), "local");
}

TEST(LookupTest, NoNameGivesNotAvailable) {
  for (const char* ip : {"", "not an address", "999.1.1.1", "::1"})
    EXPECT_EQ(LookupHostName(ip), "*Not Available*") << ip;
  Recorder rec;
  RequestServer server(rec);
  EXPECT_EQ(server.hostLookup("1.2.3"), "*Not Available*");  // LIST's lookup by default
}

TEST(KeywordTest, WordSelectsTheKeywordWhoseSpanHoldsItsFirstOccurrence) {
  struct Case {
    const char* word;
    Command want;
  };
  const Case cases[] = {
      {"LIST", Command::LIST}, {"NAME", Command::NAME}, {"QUIT", Command::QUIT},
      {"ERAS", Command::ERAS}, {"STOP", Command::STOP}, {"stou", Command::stou},
      {"stin", Command::stin}, {"MAIN", Command::MAIN}, {"INDX", Command::INDX},
      {"MESG", Command::MESG}, {"INFO", Command::INFO}, {"IST ", Command::LIST},
      {"T NA", Command::LIST}, {"E QU", Command::NAME}, {"S ST", Command::ERAS},
      {"P st", Command::STOP}, {"X ME", Command::INDX}, {"G IN", Command::MESG},
      {"NFO", Command::None},  {"list", Command::None}, {"STOU", Command::None},
      {"Name", Command::None}, {"INFX", Command::None}, {"    ", Command::None},
  };
  for (const Case& c : cases) EXPECT_EQ(SelectCommand(c.word), c.want) << c.word;
}

TEST(CountTest, CheckConnectionsCountsOccupiedSlotsAndOvtUsers) {
  struct Case {
    std::vector<TCliente> slots;
    int32_t tot, ovt;
    const char* summary;
  };
  const Case cases[] = {
      {{}, 0, 0, "0 user, 0 OVT user"},
      {{Entry("orvotec", 5, "a")}, 1, 1, "1 user, 1 OVT user"},
      {{Entry("a (ORVOTEC) b", 5, "a"), Entry("other", 5, "b")}, 2, 1, "2 users, 1 OVT user"},
      {{Entry("other", 0, "a"), Entry("x(orvotec)", 9, "b"), Entry("ORVOTECS", 9, "c")},
       3,
       2,
       "3 users, 2 OVT users"},
      {{Entry("", 0, "")}, 0, 0, "0 user, 0 OVT user"},  // IdApp 0 but free
  };
  for (const Case& c : cases) {
    Recorder rec;
    RequestServer server(rec);
    server.clients.With([&](TableTransaction& tx) {
      for (size_t i = 0; i < c.slots.size(); ++i)
        tx.table().slots[static_cast<int>(i * 3)] = c.slots[i];
    });
    server.CheckConnections();
    const ConnectionCounts counts = server.clients.Snapshot().counts;
    EXPECT_EQ(counts.TotConnections, c.tot) << c.summary;
    EXPECT_EQ(counts.TotOVTConnections, c.ovt) << c.summary;
    ASSERT_FALSE(rec.summaries.empty());
    EXPECT_EQ(rec.summaries.back(), c.summary);
    ASSERT_FALSE(rec.tray.empty());
    EXPECT_EQ(rec.tray.back(), c.tot > 0);
  }
  EXPECT_EQ(RequestServer::SummaryText(3, 2), "3 users, 2 OVT users");
}

}  // namespace
