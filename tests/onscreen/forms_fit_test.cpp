// Every text of the forms is whole on a desktop whose font is wider than the design font: the
// main window's grid with a few clients and with all 37, and the "Network communication"
// dialog. The widths a text needs are measured here from the widget's font and its style's
// margins, not taken from the code that lays the forms out.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "link/form_key_dll.h"
#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/qt/widgets_of.h"
#include "server/form_vessa.h"
#include "tests/app/app_support.h"
#include "tests/onscreen/onscreen_support.h"

namespace {

using apptest::PumpUntil;
using ui::qt::WidgetOf;

// A client as the family's applications register: name, number, application, then MAIN's values
// (empty: it never asks for a kind) and the names INFO reports.
struct Registration {
  std::string name;
  int number;
  std::string application;
  std::string main;
  std::string host, domain;
};

const std::vector<Registration> kThree = {
    {"ws-anna", 0, "ORVOTEC", "H4242 S49153 M1", "ws-anna", "LAB"},
    {"ws-bruno", 3, "ORVOTEC Reports", "H5150 S49153 M0", "ws-bruno", "LAB"},
    {"lab-07", 5, "Editor (ORVOTEC)", "", "lab-07", "WORKGROUP"},
};

// The width a text takes in a font, without any margin.
int TextWidth(const QFont& f, const QString& text) {
  return QFontMetrics(f).horizontalAdvance(text);
}

// The room a cell gives its text: the column less its grid line and the item's text margins.
int CellRoom(const QTableWidget& t, int col) {
  const int margin = t.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &t) + 1;
  return t.columnWidth(col) - 1 - 2 * margin;
}

// The room a header section gives its text: the section less the header's margins.
int HeaderRoom(const QTableWidget& t, int col) {
  const QHeaderView& h = *t.horizontalHeader();
  return t.columnWidth(col) - 2 * h.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &h);
}

// Every header and cell text of the table fits its column, and every row is as tall as a line.
void ExpectEveryTextWhole(const QTableWidget& t) {
  const QFont cellFont = t.font(), headerFont = t.horizontalHeader()->font();
  for (int c = 0; c < t.columnCount(); ++c) {
    const QString heading = t.horizontalHeaderItem(c)->text();
    EXPECT_LE(TextWidth(headerFont, heading), HeaderRoom(t, c))
        << "heading \"" << heading.toStdString() << "\" in a column " << t.columnWidth(c)
        << " wide";
    for (int r = 0; r < t.rowCount(); ++r) {
      const QTableWidgetItem* item = t.item(r, c);
      if (!item) continue;
      EXPECT_LE(TextWidth(cellFont, item->text()), CellRoom(t, c))
          << "cell " << r << "," << c << " \"" << item->text().toStdString() << "\" in a column "
          << t.columnWidth(c) << " wide";
    }
  }
  EXPECT_GE(t.rowHeight(0), QFontMetrics(cellFont).height());
  EXPECT_GE(t.horizontalHeader()->height(), QFontMetrics(headerFont).height());
}

// The widget lies inside its window's client area.
void ExpectInsideWindow(const QWidget& w) {
  const QRect inWindow(w.mapTo(w.window(), QPoint(0, 0)), w.size());
  EXPECT_TRUE(w.window()->rect().contains(inWindow))
      << w.metaObject()->className() << " at " << inWindow.x() << "," << inWindow.y() << " "
      << inWindow.width() << "x" << inWindow.height() << " in a window " << w.window()->width()
      << "x" << w.window()->height();
}

class FormsFit : public ::testing::Test {
 protected:
  void TearDown() override {
    clients.clear();
    form.reset();
    ui::Application::Instance().ProcessMessages();
  }

  TFormVessa& CreateMain() {
    TFormVessa::Options o;
    o.exePath = dir.File("Korvath");
    o.defaultPort = port;
    form = std::make_unique<TFormVessa>(o);
    EXPECT_TRUE(PumpUntil([&] { return form->Visible() && WidgetOf(*form)->isVisible(); }));
    return *form;
  }
  // Registers the clients, one connection each, and waits until the grid shows them all. MAIN
  // comes last: it shows the row again with the names INFO stored.
  void Register(const std::vector<Registration>& who) {
    for (const Registration& r : who) {
      auto c = std::make_unique<apptest::Client>();
      const std::optional<int> slot = c->ConnectAndGreet(port);
      ASSERT_TRUE(slot);
      const std::string index = std::to_string(*slot);
      ASSERT_EQ(c->Request("LIST" + index + " " + r.name + "(" + std::to_string(r.number) + ")" +
                           r.application),
                "OK");
      ASSERT_EQ(c->Request("INFO" + index + " \"" + r.host + "\" \"" + r.domain + "\""), "OK");
      ASSERT_TRUE(c->Request("MAIN" + index + (r.main.empty() ? "" : " " + r.main)));
      clients.push_back(std::move(c));
    }
    auto* grid = qobject_cast<QTableWidget*>(WidgetOf(form->StringGridClients));
    ASSERT_NE(grid, nullptr);
    const int last = static_cast<int>(who.size()) - 1;
    ASSERT_TRUE(PumpUntil([&] {
      return grid->rowCount() > last &&
             grid->item(last, 5)->text().toStdString() == who.back().domain;
    }));
  }
  QTableWidget& Grid() { return *qobject_cast<QTableWidget*>(WidgetOf(form->StringGridClients)); }

  testsupport::TempDir dir;
  uint16_t port = testsupport::FreePort();
  std::unique_ptr<TFormVessa> form;
  std::vector<std::unique_ptr<apptest::Client>> clients;
};

TEST_F(FormsFit, TheGridShowsEveryHeadingAndCellOfThreeClientsWhole) {
  CreateMain();
  ASSERT_NO_FATAL_FAILURE(Register(kThree));
  QTableWidget& grid = Grid();
  std::printf("layout scale %.3f, font %s %.1f pt, columns", ui::qt::Running()->Scale().Factor(),
              grid.font().family().toStdString().c_str(), grid.font().pointSizeF());
  for (int c = 0; c < grid.columnCount(); ++c) std::printf(" %d", grid.columnWidth(c));
  std::printf(" in %d\n", grid.viewport()->width());
  EXPECT_EQ(grid.item(0, 2)->text(), "main");
  EXPECT_EQ(grid.item(2, 2)->text(), "local");
  ExpectEveryTextWhole(grid);
  EXPECT_FALSE(grid.horizontalScrollBar()->isVisible());

  // The whole window is on the screen once framed, its controls inside it.
  QWidget* window = WidgetOf(*form);
  EXPECT_TRUE(
      PumpUntil([&] { return window->screen()->geometry().contains(window->frameGeometry()); }));
  for (QWidget* w : {WidgetOf(form->StringGridClients), WidgetOf(form->ListBox2),
                     WidgetOf(form->trvNetwork), WidgetOf(form->BitBtn1), WidgetOf(form->BitBtn2),
                     WidgetOf(form->BitBtn3), WidgetOf(form->LabeledEdit1)})
    ExpectInsideWindow(*w);
  auto* showNet = qobject_cast<QAbstractButton*>(WidgetOf(form->BitBtn3));
  EXPECT_LE(TextWidth(showNet->font(), "Show Net"), showNet->width());
}

TEST_F(FormsFit, WithAllRowsTheColumnsShareTheWidthBesideTheScrollbar) {
  CreateMain();
  std::vector<Registration> all;
  for (int i = 0; i < 37; ++i)
    all.push_back({"ws-" + std::to_string(i), i, i % 2 ? "ORVOTEC" : "Viewer",
                   i % 3 ? "H1 S2 M0" : "", "ws-" + std::to_string(i), "LAB"});
  ASSERT_NO_FATAL_FAILURE(Register(all));
  QTableWidget& grid = Grid();
  ASSERT_TRUE(PumpUntil([&] { return grid.verticalScrollBar()->isVisible(); }));
  ui::Application::Instance().ProcessMessages();
  int sum = 0;
  for (int c = 0; c < grid.columnCount(); ++c) sum += grid.columnWidth(c);
  EXPECT_LE(sum, grid.viewport()->width());
  EXPECT_FALSE(grid.horizontalScrollBar()->isVisible());
  ExpectEveryTextWhole(grid);
}

TEST(DialogFits, TheNetworkCommunicationDialogShowsItsLabelAndCaptionWhole) {
  TFormKeyDll dialog;
  dialog.Show();
  QWidget* window = WidgetOf(dialog);
  ASSERT_TRUE(PumpUntil([&] { return window->isVisible(); }));

  auto* host = qobject_cast<QLabel*>(WidgetOf(dialog.Label1));
  ASSERT_NE(host, nullptr);
  EXPECT_LE(TextWidth(host->font(), host->text()), host->width());
  ExpectInsideWindow(*host);
  QLabel* port = ui::qt::EditLabelOf(dialog.LabeledEdit1);
  ASSERT_NE(port, nullptr);
  EXPECT_LE(TextWidth(port->font(), port->text()), port->width());
  ExpectInsideWindow(*port);
  for (const ui::Button* b :
       {&dialog.BitBtnTry, &dialog.BitBtnAuto, &dialog.BitBtnMq, &dialog.OKButton}) {
    auto* button = qobject_cast<QAbstractButton*>(WidgetOf(*b));
    ASSERT_NE(button, nullptr);
    QString text = button->text();
    text.remove('&');
    const int icon = button->icon().isNull() ? 0 : button->iconSize().width();
    EXPECT_LE(TextWidth(button->font(), text) + icon, button->width()) << text.toStdString();
    ExpectInsideWindow(*button);
  }
  // The title bar holds the caption, the window's icon and the window manager's buttons: the
  // window is at least as wide as the caption in the bold title font and four title-high boxes.
  QFont title = QApplication::font();
  title.setBold(true);
  const int boxes = 4 * QFontMetrics(title).height();
  EXPECT_GE(window->frameGeometry().width(), TextWidth(title, "Network communication") + boxes);
}

}  // namespace
