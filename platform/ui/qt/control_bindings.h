#pragma once
// The bindings of the leaf controls to their widgets: labels, edits (with their own label on
// the left), buttons, the string grid, list boxes, trees, memos, popup menus and tray icons.
// Text typed into an edit reaches the model as the user's; every click, key and tray activation
// runs the model's handler, reported as the loop reports it.
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTreeWidget>
#include <memory>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/qt/binding.h"
#include "platform/ui/qt/grid_columns.h"

namespace ui::qt {

// The binding of a control, its widget a child of `parent`; nullptr for a control that needs
// no widget (a timer runs on the loop).
std::unique_ptr<Binding> MakeControlBinding(QtBackend& be, Control& c, QWidget* parent);

class LabelBinding : public WidgetBinding<Label, QLabel> {
 public:
  LabelBinding(QtBackend& be, Label& l, QWidget* parent);

 protected:
  void Update(Prop p) override;
};

class EditBinding;

class LineEdit : public QLineEdit {
 public:
  LineEdit(EditBinding& b, QWidget* parent) : QLineEdit(parent), binding_(b) {}

 protected:
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  EditBinding& binding_;
};

class EditBinding : public WidgetBinding<Edit, LineEdit> {
 public:
  EditBinding(QtBackend& be, Edit& e, QWidget* parent);
  ~EditBinding() override;
  QLabel* LabelWidget() const { return label_; }
  // A key was let go in the field: its text reaches the model first, then the handler runs.
  void KeyReleased(int key);

 protected:
  void Update(Prop p) override;

 private:
  void PlaceLabel();

  QPointer<QLabel> label_;
};

class ButtonBinding : public WidgetBinding<Button, QPushButton> {
 public:
  ButtonBinding(QtBackend& be, Button& b, QWidget* parent);

 protected:
  void Update(Prop p) override;
};

// The string grid: its row 0 is the horizontal header, the other rows the table's rows.
class GridBinding : public WidgetBinding<StringGrid, QTableWidget> {
 public:
  GridBinding(QtBackend& be, StringGrid& g, QWidget* parent);

 protected:
  void Update(Prop p) override;

 private:
  void Fill();

  GridColumns* columns_;  // a child of the table
};

class ListBinding : public WidgetBinding<ListBox, QListWidget> {
 public:
  ListBinding(QtBackend& be, ListBox& l, QWidget* parent);

 protected:
  void Update(Prop p) override;
};

class TreeBinding : public WidgetBinding<TreeView, QTreeWidget> {
 public:
  TreeBinding(QtBackend& be, TreeView& t, QWidget* parent);

 protected:
  void Update(Prop p) override;

 private:
  void Fill();

  std::vector<QTreeWidgetItem*> items_;
};

class MemoBinding : public WidgetBinding<Memo, QPlainTextEdit> {
 public:
  MemoBinding(QtBackend& be, Memo& m, QWidget* parent);

 protected:
  void Update(Prop p) override;

 private:
  int shown_ = 0;  // the lines the widget holds
};

class MenuBinding : public WidgetBinding<PopupMenu, QMenu, false> {
 public:
  MenuBinding(QtBackend& be, PopupMenu& m, QWidget* parent);
  QMenu* Menu() const { return w_; }

 protected:
  void Update(Prop p) override;
};

// The icon belongs to the desktop's notification area, not to the form's window: it takes no
// parent widget.
class TrayBinding : public WidgetBinding<TrayIcon, QSystemTrayIcon, false> {
 public:
  TrayBinding(QtBackend& be, TrayIcon& t, QWidget* noParent);
  QSystemTrayIcon* Tray() const { return w_; }

 protected:
  void Update(Prop p) override;
};

}  // namespace ui::qt
