#pragma once
// The bindings of the leaf controls to their windows: labels (STATIC), edits (EDIT, with their
// own label on the left), buttons (BUTTON, with a picture), the string grid (a list view in
// report mode), list boxes, trees (tree view), memos (a read-only multi-line EDIT), popup menus
// (TrackPopupMenu) and tray icons (the shell's notification area). Text typed into an edit
// reaches the model as the user's; every click, key and tray press runs the model's handler,
// reported as the loop reports it.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/win32/binding.h"
#include "platform/ui/win32/win32_api.h"

namespace ui::win32 {

// The tray icon's identifier and the message its presses come back as (WM_USER + 1).
inline constexpr UINT kTrayIconId = 100;
inline constexpr UINT kTrayMessage = WM_USER + 1;

// The binding of a control, its window a child of `parent`; nullptr for a control that needs
// no window (a timer runs on the loop).
std::unique_ptr<Binding> MakeControlBinding(Win32Backend& be, Control& c, HWND parent);

class LabelBinding : public Binding {
 public:
  LabelBinding(Win32Backend& be, Label& l, HWND parent);
  void Apply(Prop p) override;
  HBRUSH Colors(HDC dc) override;

 private:
  // Repaints the whole label with its parent's ground under it.
  void RedrawLabel();
};

class EditBinding : public Binding {
 public:
  EditBinding(Win32Backend& be, Edit& e, HWND parent);
  ~EditBinding() override;
  void Apply(Prop p) override;
  void Command(UINT code) override;
  HBRUSH Colors(HDC dc) override;
  HWND LabelHandle() const { return label_; }
  // A key was let go in the field: its text reaches the model first, then the handler runs.
  void KeyReleased(int key);

 private:
  void PlaceLabel();
  HWND label_ = nullptr;
  HBRUSH back_ = nullptr;
};

class ButtonBinding : public Binding {
 public:
  ButtonBinding(Win32Backend& be, Button& b, HWND parent);
  void Apply(Prop p) override;
  void Command(UINT code) override;
};

// The string grid: its row 0 is the list view's header, the other rows the list view's items.
// Its columns are as wide as the model says, scaled, and wide enough for their texts (as on
// Linux) until the user drags one.
class GridBinding : public Binding {
 public:
  GridBinding(Win32Backend& be, StringGrid& g, HWND parent);
  ~GridBinding() override;
  void Apply(Prop p) override;
  // The list view's columns changed width (the user dragged one).
  void ColumnsChanged();

 private:
  void Fill();
  void SetColumns(int count, bool heading);
  void ApplyWidths();
  std::vector<int> Needed() const;
  HIMAGELIST rowHeight_ = nullptr;  // a 1-pixel-wide image list sets the row height
  bool ownChange_ = false;          // the binding itself is changing the columns
  bool userSized_ = false;          // the user dragged a column since the form set them
  std::vector<std::vector<std::string>> shown_;  // the cells the list view holds
  std::vector<std::string> header_;
};

class ListBinding : public Binding {
 public:
  ListBinding(Win32Backend& be, ListBox& l, HWND parent);
  void Apply(Prop p) override;
};

class TreeBinding : public Binding {
 public:
  TreeBinding(Win32Backend& be, TreeView& t, HWND parent);
  void Apply(Prop p) override;
  // The tree view's item of each node, in node order.
  const std::vector<HTREEITEM>& Items() const { return items_; }

 private:
  void Fill();
  std::vector<HTREEITEM> items_;
};

class MemoBinding : public Binding {
 public:
  MemoBinding(Win32Backend& be, Memo& m, HWND parent);
  void Apply(Prop p) override;
  HBRUSH Colors(HDC dc) override;

 private:
  size_t shown_ = 0;  // the lines the window holds
};

// The menu is made afresh from the model's items each time it opens, at the model's position,
// owned by the form's window; the chosen item's handler runs once the menu has closed.
class MenuBinding : public Binding {
 public:
  MenuBinding(Win32Backend& be, PopupMenu& m, HWND parent);
  ~MenuBinding() override;
  void Apply(Prop p) override;
  // The menu as it was last opened (tests read its items while it is open); null before.
  HMENU Menu() const { return menu_; }

 private:
  void Open();
  HWND owner_;
  HMENU menu_ = nullptr;
};

// The icon is the record below, sent with NIM_ADD while the model is shown, NIM_MODIFY when
// its picture or tip changes, NIM_DELETE when it is removed or goes.
class TrayBinding : public Binding {
 public:
  TrayBinding(Win32Backend& be, TrayIcon& t, HWND parent);
  ~TrayBinding() override;
  void Apply(Prop p) override;
  // The shell restarted ("TaskbarCreated"): a shown icon is added again.
  void AddAgain();
  // The icon's callback message: a button pressed over it runs OnMouseDown at the cursor.
  void Callback(LPARAM what);
  const NOTIFYICONDATAW& Data() const { return data_; }
  // What the last Shell_NotifyIconW call returned, and how often NIM_ADD was sent.
  bool LastResult() const { return lastResult_; }
  // The model shows the icon but the notification area does not hold it.
  bool Missing() const { return As<TrayIcon>().Shown() && !added_; }
  int Adds() const { return adds_; }

 private:
  void Send(DWORD op);
  NOTIFYICONDATAW data_{};
  bool added_ = false;
  bool lastResult_ = false;
  int adds_ = 0;
};

}  // namespace ui::win32
