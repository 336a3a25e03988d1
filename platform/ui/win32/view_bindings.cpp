// The string grid, list boxes, trees and memos.

#include <algorithm>
#include <numeric>

#include "platform/ui/column_fit.h"
#include "platform/ui/win32/control_bindings.h"
#include "platform/ui/win32/convert.h"
#include "platform/ui/win32/layout.h"

namespace ui::win32 {

namespace {

constexpr UINT_PTR kHeaderSubclass = 2;
// What a column needs beside its widest text, at 96 dots per inch: the list view's and the
// header's margins on both sides of a text, with a little to spare.
constexpr int kTextMargins = 16;

// The header tells the list view of each column change; the list view does not pass every
// one on to the form, so the binding listens there.
LRESULT CALLBACK HeaderEvents(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
  const LRESULT r = DefSubclassProc(h, msg, wp, lp);
  if (msg == WM_NOTIFY) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
    if (hdr->hwndFrom == ListView_GetHeader(h) &&
        (hdr->code == HDN_ITEMCHANGEDW || hdr->code == HDN_ENDTRACKW))
      reinterpret_cast<GridBinding*>(ref)->ColumnsChanged();
  }
  return r;
}

}  // namespace

GridBinding::GridBinding(Win32Backend& be, StringGrid& g, HWND parent) : Binding(be, g) {
  MakeChild(WC_LISTVIEWW,
            WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
            WS_EX_CLIENTEDGE, parent);
  ListView_SetExtendedListViewStyle(hwnd_, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
  SetWindowSubclass(hwnd_, HeaderEvents, kHeaderSubclass, reinterpret_cast<DWORD_PTR>(this));
}

GridBinding::~GridBinding() {
  if (IsWindow(hwnd_)) RemoveWindowSubclass(hwnd_, HeaderEvents, kHeaderSubclass);
  if (rowHeight_) ImageList_Destroy(rowHeight_);
}

void GridBinding::Apply(Prop p) {
  ApplyCommon(p);
  const StringGrid& g = As<StringGrid>();
  const bool all = p == Prop::All;
  if (all) {
    // Rows as high as the grid's default row height: the list view makes room for its images.
    if (rowHeight_) ImageList_Destroy(rowHeight_);
    rowHeight_ = ImageList_Create(1, LayoutOf(hwnd_).Y(g.DefaultRowHeight()), ILC_COLOR, 0, 1);
    ListView_SetImageList(hwnd_, rowHeight_, LVSIL_SMALL);
  }
  // The columns change under our hands here: those changes are not the user's.
  const bool was = ownChange_;
  ownChange_ = true;
  if (all || p == Prop::Cells || p == Prop::RowCount) Fill();
  if (p == Prop::ColWidths) userSized_ = false;  // the form set them: they fit the texts again
  if (all || p == Prop::Cells || p == Prop::RowCount || p == Prop::ColWidths || p == Prop::Font ||
      p == Prop::Bounds)
    ApplyWidths();
  ownChange_ = was;
}

void GridBinding::SetColumns(int count, bool heading) {
  LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  const LONG_PTR want = heading ? (style & ~LVS_NOCOLUMNHEADER) : (style | LVS_NOCOLUMNHEADER);
  if (want != style) SetWindowLongPtrW(hwnd_, GWL_STYLE, want);
  while (static_cast<int>(header_.size()) > count) {
    ListView_DeleteColumn(hwnd_, static_cast<int>(header_.size()) - 1);
    header_.pop_back();
  }
  while (static_cast<int>(header_.size()) < count) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = const_cast<wchar_t*>(L"");
    ListView_InsertColumn(hwnd_, static_cast<int>(header_.size()), &col);
    header_.emplace_back();
  }
}

void GridBinding::Fill() {
  const StringGrid& g = As<StringGrid>();
  const bool heading = g.FixedRows() > 0 && g.RowCount() > 0;
  const int first = heading ? 1 : 0;
  SetColumns(g.ColCount(), heading);
  for (int c = 0; heading && c < g.ColCount(); ++c) {
    if (header_[static_cast<size_t>(c)] == g.Cell(c, 0)) continue;
    header_[static_cast<size_t>(c)] = g.Cell(c, 0);
    std::wstring text = W(g.Cell(c, 0));
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT;
    col.pszText = text.data();
    ListView_SetColumn(hwnd_, c, &col);
  }
  const size_t rows = static_cast<size_t>(std::max(0, g.RowCount() - first));
  while (shown_.size() > rows) {
    ListView_DeleteItem(hwnd_, static_cast<int>(shown_.size()) - 1);
    shown_.pop_back();
  }
  while (shown_.size() < rows) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(shown_.size());
    item.pszText = const_cast<wchar_t*>(L"");
    ListView_InsertItem(hwnd_, &item);
    shown_.emplace_back();
  }
  for (size_t r = 0; r < rows; ++r) {
    auto& row = shown_[r];
    row.resize(static_cast<size_t>(g.ColCount()));
    for (int c = 0; c < g.ColCount(); ++c) {
      const std::string& text = g.Cell(c, static_cast<int>(r) + first);
      if (row[static_cast<size_t>(c)] == text) continue;
      row[static_cast<size_t>(c)] = text;
      std::wstring w = W(text);
      ListView_SetItemText(hwnd_, static_cast<int>(r), c, w.data());
    }
  }
}

// The model's widths, scaled; while the user has not dragged a column, a column too narrow for
// its header or a cell is widened with room taken from the columns that have some to spare,
// and a grid too narrow for all its texts gives each column what it needs and scrolls.
void GridBinding::ApplyWidths() {
  const StringGrid& g = As<StringGrid>();
  const Layout& l = LayoutOf(hwnd_);
  std::vector<int> widths(static_cast<size_t>(g.ColCount()));
  for (int c = 0; c < g.ColCount(); ++c) widths[static_cast<size_t>(c)] = l.X(g.ColWidth(c));
  if (!userSized_) {
    const std::vector<int> needed = Needed();
    RECT client{};
    GetClientRect(hwnd_, &client);
    const int room =
        std::max(static_cast<int>(client.right), std::accumulate(needed.begin(), needed.end(), 0));
    widths = FitColumns(widths, needed, room);
  }
  for (int c = 0; c < g.ColCount(); ++c)
    if (ListView_GetColumnWidth(hwnd_, c) != widths[static_cast<size_t>(c)])
      ListView_SetColumnWidth(hwnd_, c, widths[static_cast<size_t>(c)]);
}

// The width each column needs for its header and its cells: the widest text in the list view's
// font, and the margins the list view and its header leave on either side of a text.
std::vector<int> GridBinding::Needed() const {
  const int margin = LayoutOf(hwnd_).Pixels(kTextMargins);
  std::vector<int> needed(header_.size(), 0);
  auto widen = [&](size_t c, const std::string& text) {
    if (text.empty()) return;
    const std::wstring w = W(text);
    needed[c] = std::max(needed[c], ListView_GetStringWidth(hwnd_, w.c_str()) + margin);
  };
  for (size_t c = 0; c < header_.size(); ++c) widen(c, header_[c]);
  for (const auto& row : shown_)
    for (size_t c = 0; c < row.size() && c < needed.size(); ++c) widen(c, row[c]);
  return needed;
}

// A column the user dragged to another width keeps it in the model, and keeps it on screen
// until the form sets the widths afresh.
void GridBinding::ColumnsChanged() {
  if (ownChange_) return;
  StringGrid& g = As<StringGrid>();
  const Layout& l = LayoutOf(hwnd_);
  userSized_ = true;
  FromToolkit([&] {
    for (int c = 0; c < g.ColCount(); ++c) {
      const int px = ListView_GetColumnWidth(hwnd_, c);
      if (px != l.X(g.ColWidth(c))) g.SetColWidth(c, l.DesignX(px));
    }
  });
}

ListBinding::ListBinding(Win32Backend& be, ListBox& l, HWND parent) : Binding(be, l) {
  MakeChild(L"LISTBOX", WS_TABSTOP | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY,
            WS_EX_CLIENTEDGE, parent);
}

void ListBinding::Apply(Prop p) {
  ApplyCommon(p);
  const ListBox& l = As<ListBox>();
  if (p == Prop::All || p == Prop::Font)
    SendMessageW(hwnd_, LB_SETITEMHEIGHT, 0, LayoutOf(hwnd_).Y(l.ItemHeight()));
  if (p != Prop::All && p != Prop::Items) return;
  const auto& items = l.Items();
  const auto count = static_cast<size_t>(SendMessageW(hwnd_, LB_GETCOUNT, 0, 0));
  if (count + 1 == items.size()) {
    SendMessageW(hwnd_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(items.back()).c_str()));
    return;
  }
  SendMessageW(hwnd_, LB_RESETCONTENT, 0, 0);
  for (const std::string& s : items)
    SendMessageW(hwnd_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(s).c_str()));
}

TreeBinding::TreeBinding(Win32Backend& be, TreeView& t, HWND parent) : Binding(be, t) {
  MakeChild(WC_TREEVIEWW,
            WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
            WS_EX_CLIENTEDGE, parent);
}

void TreeBinding::Apply(Prop p) {
  ApplyCommon(p);
  const TreeView& t = As<TreeView>();
  const bool all = p == Prop::All;
  if (all) TreeView_SetIndent(hwnd_, LayoutOf(hwnd_).X(t.Indent()));
  if (all || p == Prop::Nodes) Fill();
  if (all || p == Prop::Nodes || p == Prop::Expanded)
    for (size_t i = 0; i < items_.size() && i < t.Nodes().size(); ++i)
      TreeView_Expand(hwnd_, items_[i], t.Nodes()[i].expanded ? TVE_EXPAND : TVE_COLLAPSE);
}

void TreeBinding::Fill() {
  const auto& nodes = As<TreeView>().Nodes();
  if (items_.size() > nodes.size() || items_.size() + 1 < nodes.size()) {
    TreeView_DeleteAllItems(hwnd_);
    items_.clear();
  }
  // Parents come before their children in the node list.
  for (size_t i = items_.size(); i < nodes.size(); ++i) {
    const int parent = nodes[i].parent;
    std::wstring text = W(nodes[i].text);
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent >= 0 && static_cast<size_t>(parent) < items_.size()
                      ? items_[static_cast<size_t>(parent)]
                      : TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT;
    ins.item.pszText = text.data();
    items_.push_back(TreeView_InsertItem(hwnd_, &ins));
  }
}

MemoBinding::MemoBinding(Win32Backend& be, Memo& m, HWND parent) : Binding(be, m) {
  MakeChild(L"EDIT",
            WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
                ES_AUTOHSCROLL,
            WS_EX_CLIENTEDGE, parent);
}

void MemoBinding::Apply(Prop p) {
  ApplyCommon(p);
  if (p != Prop::All && p != Prop::Lines) return;
  const auto& lines = As<Memo>().Lines();
  if (shown_ + 1 == lines.size()) {
    // One more line: appended at the end, with the view and the selection where they were, so
    // a memo filled line by line starts at its first line.
    const std::wstring more = (shown_ > 0 ? L"\r\n" : L"") + W(lines.back());
    const auto first = SendMessageW(hwnd_, EM_GETFIRSTVISIBLELINE, 0, 0);
    DWORD from = 0, to = 0;
    SendMessageW(hwnd_, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    const int end = GetWindowTextLengthW(hwnd_);
    SendMessageW(hwnd_, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(hwnd_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(more.c_str()));
    SendMessageW(hwnd_, EM_SETSEL, from, to);
    SendMessageW(hwnd_, EM_LINESCROLL, 0,
                 first - SendMessageW(hwnd_, EM_GETFIRSTVISIBLELINE, 0, 0));
  } else {
    std::wstring all;
    for (size_t i = 0; i < lines.size(); ++i) all += (i ? L"\r\n" : L"") + W(lines[i]);
    SetWindowTextW(hwnd_, all.c_str());
  }
  shown_ = lines.size();
}

// A read-only edit is drawn as a static: the memo keeps the window background.
HBRUSH MemoBinding::Colors(HDC dc) {
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  return GetSysColorBrush(COLOR_WINDOW);
}

}  // namespace ui::win32
