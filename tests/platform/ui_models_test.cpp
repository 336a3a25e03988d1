// The control models: announcements on real changes, the grid's cells, the tree's order, the
// menu, the form's show, close and anchors.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"

namespace {

using ui::Prop;

// Records every announcement of the controls it watches.
struct Recorder : ui::ControlObserver {
  std::vector<std::pair<std::string, Prop>> seen;
  std::vector<std::string> detached;
  void Changed(ui::Control& c, Prop p) override { seen.emplace_back(c.Name(), p); }
  void Detached(ui::Control& c) override { detached.push_back(c.Name()); }
  int Count(Prop p) const {
    int n = 0;
    for (auto& s : seen) n += s.second == p;
    return n;
  }
};

class TestForm : public ui::Form {
 public:
  TestForm() : ui::Form("TestForm") {}
  ui::Label label{this, "label"};
  ui::Edit edit{this, "edit"};
  ui::StringGrid grid{this, "grid", 7, 2};
  ui::ListBox list{this, "list"};
  ui::Button button{this, "button"};
};

class Models : public ::testing::Test {
 protected:
  void SetUp() override { ui::Application::Instance().Reset(); }
  void TearDown() override { ui::Application::Instance().Reset(); }
};

TEST_F(Models, SettersAnnounceOnlyRealChanges) {
  Recorder r;  // outlives the controls it watches
  TestForm f;
  f.label.SetObserver(&r);
  f.edit.SetObserver(&r);
  f.button.SetObserver(&r);

  f.label.SetCaption("No users connected");
  f.label.SetCaption("No users connected");
  f.label.SetFontColor(ui::Color::Blue);
  f.label.SetFontColor(ui::Color::Blue);
  f.label.SetBounds(8, 0, 10, 13);
  f.label.SetBounds(8, 0, 10, 13);
  f.label.SetEnabled(false);
  f.label.SetEnabled(false);
  f.label.SetBold(true);
  f.label.SetBold(true);
  f.edit.SetText("7000");
  f.edit.SetText("7000");
  f.edit.UserSetText("70001");
  f.edit.UserSetText("70001");
  f.edit.SetBackColor(ui::Color::Red);
  f.edit.SetBackColor(ui::Color::Red);
  f.button.SetHint("To icon");
  f.button.SetHint("To icon");
  f.button.SetPicture(ui::PictureId::Close);
  f.button.SetPicture(ui::PictureId::Close);

  const std::vector<std::pair<std::string, Prop>> want = {
      {"label", Prop::Caption}, {"label", Prop::Color}, {"label", Prop::Bounds},
      {"label", Prop::Enabled}, {"label", Prop::Font},  {"edit", Prop::Text},
      {"edit", Prop::Text},     {"edit", Prop::Color},  {"button", Prop::Hint},
      {"button", Prop::Picture}};
  EXPECT_EQ(r.seen, want);
  EXPECT_EQ(f.edit.Text(), "70001");
  EXPECT_EQ(f.edit.BackColor(), ui::Color::Red);
}

TEST_F(Models, EditKeyUpSeesTheTypedTextButSetTextFiresNothing) {
  ui::Edit e(nullptr, "e");
  std::vector<std::string> texts;
  e.OnKeyUp = [&](int) { texts.push_back(e.Text()); };
  e.SetText("7000");  // from code: no key event
  e.UserSetText("70001");
  e.KeyUp('1');
  EXPECT_EQ(texts, std::vector<std::string>{"70001"});
}

TEST_F(Models, GridKeepsEveryCellAsRowsGrowAndShrink) {
  Recorder r;
  ui::StringGrid g(nullptr, "g", 7, 2);
  g.SetObserver(&r);
  g.SetRow(0, {"Application", "IdApp", "kind", "ip", "HostName", "DomainName", "LastAccess"});
  g.SetCell(6, 1, "x");
  g.SetRowCount(38);
  EXPECT_EQ(g.RowCount(), 38);
  EXPECT_EQ(g.Cell(6, 0), "LastAccess");
  EXPECT_EQ(g.Cell(6, 1), "x");
  EXPECT_EQ(g.Cell(3, 37), "");
  g.SetCell(2, 37, "1");
  EXPECT_EQ(g.Cell(2, 37), "1");

  // Outside the grid: ignored, read as empty.
  const size_t before = r.seen.size();
  g.SetCell(7, 1, "no");
  g.SetCell(0, 38, "no");
  g.SetCell(-1, 0, "no");
  EXPECT_EQ(r.seen.size(), before);
  EXPECT_EQ(g.Cell(7, 1), "");
  EXPECT_EQ(g.Cell(0, -1), "");

  g.SetRowCount(2);
  EXPECT_EQ(g.RowCount(), 2);
  g.SetRowCount(3);
  EXPECT_EQ(g.Cell(2, 2), "") << "a row that comes back starts empty";
  EXPECT_EQ(g.Cell(6, 1), "x");

  g.SetRow(1, {"a", "b"});  // a short row sets only its first cells
  EXPECT_EQ(g.Cell(0, 1), "a");
  EXPECT_EQ(g.Cell(6, 1), "x");

  g.SetColWidth(0, 150);
  g.SetColWidth(9, 10);
  EXPECT_EQ(g.ColWidth(0), 150);
  EXPECT_EQ(g.ColWidth(9), 0);
  EXPECT_EQ(r.Count(Prop::ColWidths), 1);
}

TEST_F(Models, GridClientWidthFollowsItsBounds) {
  ui::StringGrid g(nullptr, "g", 7, 2);
  g.SetBounds(8, 31, 531, 384);
  EXPECT_EQ(g.ClientWidth(), 527);
  g.SetClientWidth(500);
  EXPECT_EQ(g.ClientWidth(), 500);
}

TEST_F(Models, TreeOrderIsEachNodeBeforeItsChildren) {
  Recorder r;
  ui::TreeView t(nullptr, "t");
  const int net = t.AddChild(-1, "Network");
  const int other = t.AddChild(-1, "Other");
  const int dom = t.AddChild(net, "DOMAIN");
  const int host = t.AddChild(dom, "\\\\HOST");
  const int share = t.AddChild(host, "\\\\HOST\\share");
  const int dom2 = t.AddChild(net, "DOMAIN2");
  EXPECT_EQ(t.AddChild(42, "nowhere"), -1);
  EXPECT_EQ(t.Nodes().size(), 6u);
  EXPECT_EQ(t.TopLevel(), (std::vector<int>{net, other}));
  EXPECT_EQ(t.InTreeOrder(), (std::vector<int>{net, dom, host, share, dom2, other}));
  EXPECT_EQ(t.Nodes()[static_cast<size_t>(share)].parent, host);

  t.SetObserver(&r);
  t.FullExpand();
  t.FullExpand();
  for (const auto& n : t.Nodes()) EXPECT_TRUE(n.expanded);
  EXPECT_EQ(r.Count(Prop::Expanded), 1);
  t.Clear();
  EXPECT_TRUE(t.Nodes().empty());
  EXPECT_TRUE(t.InTreeOrder().empty());
}

TEST_F(Models, PopupMenuRecordsWhereItOpensAndClicksByName) {
  Recorder r;
  ui::PopupMenu m(nullptr, "popUpOptions");
  std::vector<std::string> clicked;
  m.AddItem("Options1", "Show...", [&] { clicked.push_back("show"); });
  m.AddItem("CloseApp1", "Close App...", [&] { clicked.push_back("close"); });
  m.SetObserver(&r);
  m.Popup(1000, 700);
  EXPECT_EQ(m.PopupCount(), 1);
  EXPECT_EQ(m.PopupX(), 1000);
  EXPECT_EQ(m.PopupY(), 700);
  EXPECT_EQ(r.Count(Prop::Popup), 1);
  EXPECT_TRUE(m.ClickItem("CloseApp1"));
  EXPECT_TRUE(m.ClickItem("Options1"));
  EXPECT_FALSE(m.ClickItem("Nothing"));
  EXPECT_EQ(clicked, (std::vector<std::string>{"close", "show"}));
}

TEST_F(Models, FormShowFiresOnShowOnlyWhenItBecomesVisible) {
  TestForm f;
  EXPECT_FALSE(f.Visible());
  int shows = 0;
  f.OnShow = [&] { ++shows; };
  f.Show();
  f.Show();
  EXPECT_TRUE(f.Visible());
  EXPECT_EQ(shows, 1);
  f.Hide();
  f.Show();
  EXPECT_EQ(shows, 2);
}

TEST_F(Models, FormCloseAsksOnCloseWhichChoosesTheAction) {
  struct Case {
    bool handler;
    ui::CloseAction action;
    bool visibleAfter;
  };
  const Case cases[] = {{false, ui::CloseAction::Hide, false},
                        {true, ui::CloseAction::Hide, false},
                        {true, ui::CloseAction::Free, false},
                        {true, ui::CloseAction::None, true}};
  for (const Case& c : cases) {
    TestForm f;
    f.Show();
    ui::CloseAction offered = ui::CloseAction::Free;
    if (c.handler)
      f.OnClose = [&](ui::CloseAction& a) {
        offered = a;
        a = c.action;
      };
    f.Close();
    EXPECT_EQ(f.Visible(), c.visibleAfter) << static_cast<int>(c.action);
    if (c.handler) {
      EXPECT_EQ(offered, ui::CloseAction::Hide) << "the default action is Hide";
    }
  }
}

TEST_F(Models, AnchorsMoveAndStretchControlsReversibly) {
  TestForm f;
  // Bounds set before the form has a size belong to its first size.
  f.grid.SetBounds(8, 31, 531, 384);
  f.grid.SetAnchors(ui::akLeft | ui::akTop | ui::akRight | ui::akBottom);
  f.button.SetBounds(675, 448, 33, 25);
  f.button.SetAnchors(ui::akRight | ui::akBottom);
  f.list.SetBounds(7, 421, 532, 52);
  f.list.SetAnchors(ui::akLeft | ui::akRight | ui::akBottom);
  int resizes = 0;
  f.OnResize = [&] { ++resizes; };
  f.SetClientSize(717, 481);
  EXPECT_EQ(resizes, 1);
  EXPECT_EQ(f.grid.Bounds().width, 531);
  EXPECT_EQ(f.button.Bounds().left, 675);

  f.SetClientSize(817, 531);
  EXPECT_EQ(resizes, 2);
  EXPECT_EQ(f.grid.Bounds().left, 8);
  EXPECT_EQ(f.grid.Bounds().width, 631);
  EXPECT_EQ(f.grid.Bounds().height, 434);
  EXPECT_EQ(f.grid.ClientWidth(), 627) << "the grid's client width follows its stretch";
  EXPECT_EQ(f.button.Bounds().left, 775);
  EXPECT_EQ(f.button.Bounds().top, 498);
  EXPECT_EQ(f.button.Bounds().width, 33);
  EXPECT_EQ(f.list.Bounds().left, 7);
  EXPECT_EQ(f.list.Bounds().top, 471);
  EXPECT_EQ(f.list.Bounds().width, 632);

  // Far too small, then back: the design comes back.
  f.SetClientSize(100, 100);
  EXPECT_EQ(f.grid.Bounds().width, 0);
  f.SetClientSize(717, 481);
  EXPECT_EQ(f.grid.Bounds().width, 531);
  EXPECT_EQ(f.grid.Bounds().height, 384);
  EXPECT_EQ(f.button.Bounds().left, 675);

  f.SetClientSize(717, 481);
  EXPECT_EQ(resizes, 4) << "no resize event when the size stays";
}

TEST_F(Models, ControlsRegisterWithTheirFormAndLeaveIt) {
  TestForm f;
  EXPECT_EQ(f.Controls().size(), 5u);
  f.AddControl(&f.label);  // again: nothing
  EXPECT_EQ(f.Controls().size(), 5u);
  Recorder r;
  {
    ui::Label extra(&f, "extra");
    extra.SetObserver(&r);
    EXPECT_EQ(f.Controls().size(), 6u);
  }
  EXPECT_EQ(f.Controls().size(), 5u);
  EXPECT_EQ(r.detached, std::vector<std::string>{"extra"});
}

}  // namespace
