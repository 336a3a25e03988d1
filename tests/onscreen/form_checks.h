#pragma once
// What the tests of the main window on screen share: clients as the family's applications
// register them, the main window with its clients, and checks of texts and controls made from
// the widgets' own fonts and styles, never from the code that lays the forms out.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/qt/widgets_of.h"
#include "server/form_vessa.h"
#include "tests/app/app_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire.h"

namespace onscreentest {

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

inline const std::vector<Registration> kThreeClients = {
    {"ws-anna", 0, "ORVOTEC", "H4242 S49153 M1", "ws-anna", "LAB"},
    {"ws-bruno", 3, "ORVOTEC Reports", "H5150 S49153 M0", "ws-bruno", "LAB"},
    {"lab-07", 5, "Editor (ORVOTEC)", "", "lab-07", "WORKGROUP"},
};

// The width a text takes in a font, without any margin.
inline int TextWidth(const QFont& f, const QString& text) {
  return QFontMetrics(f).horizontalAdvance(text);
}

// The room a cell gives its text: the column less its grid line and the item's text margins.
inline int CellRoom(const QTableWidget& t, int col) {
  const int margin = t.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &t) + 1;
  return t.columnWidth(col) - 1 - 2 * margin;
}

// The room a header section gives its text: the section less the header's margins.
inline int HeaderRoom(const QTableWidget& t, int col) {
  const QHeaderView& h = *t.horizontalHeader();
  return t.columnWidth(col) - 2 * h.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &h);
}

// Every header and cell text of the table fits its column, and every row is as tall as a line.
inline void ExpectEveryTextWhole(const QTableWidget& t) {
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
inline void ExpectInsideWindow(const QWidget& w) {
  const QRect inWindow(w.mapTo(w.window(), QPoint(0, 0)), w.size());
  EXPECT_TRUE(w.window()->rect().contains(inWindow))
      << w.metaObject()->className() << " at " << inWindow.x() << "," << inWindow.y() << " "
      << inWindow.width() << "x" << inWindow.height() << " in a window " << w.window()->width()
      << "x" << w.window()->height();
}

// The main window on a free loopback port, and the clients registered with it.
class MainWindowFixture : public ::testing::Test {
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

}  // namespace onscreentest
