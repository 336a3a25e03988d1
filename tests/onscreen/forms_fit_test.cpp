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
#include "tests/onscreen/form_checks.h"
#include "tests/onscreen/onscreen_support.h"

namespace {

using apptest::PumpUntil;
using ui::qt::WidgetOf;

using onscreentest::ExpectEveryTextWhole;
using onscreentest::ExpectInsideWindow;
using onscreentest::Registration;
using onscreentest::TextWidth;

const std::vector<Registration>& kThree = onscreentest::kThreeClients;

class FormsFit : public onscreentest::MainWindowFixture {};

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
