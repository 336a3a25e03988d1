#pragma once
// The form the binding tests of both desktop backends bind: one control of each kind, laid out
// as the main window is, in its Tab order (the tree, the list, the port, the grid), its log memo
// hidden as it starts.
#include "platform/ui/controls.h"

namespace uitest {

class TestForm : public ui::Form {
 public:
  TestForm() : ui::Form("TestForm") {
    SetCaption("Vessa Server");
    SetClientSize(717, 481);
    SetPosition(20, 30);
    SetStayOnTop(true);
    SetBorderIcons(ui::biSystemMenu);
    label.SetBounds(8, 0, 0, 0);
    edit.SetBounds(587, 421, 121, 21);
    edit.SetAnchors(ui::akRight | ui::akBottom);
    edit.SetLabelCaption("Port: ");
    edit.SetText("7000");
    edit.SetTabOrder(2);
    grid.SetBounds(8, 31, 531, 384);
    grid.SetAnchors(ui::akLeft | ui::akTop | ui::akRight | ui::akBottom);
    grid.SetDefaultRowHeight(18);
    grid.SetTabOrder(3);
    list.SetBounds(7, 421, 532, 52);
    list.SetAnchors(ui::akLeft | ui::akRight | ui::akBottom);
    list.SetTabOrder(1);
    tree.SetBounds(545, 32, 164, 383);
    tree.SetAnchors(ui::akTop | ui::akRight | ui::akBottom);
    tree.SetTabOrder(0);
    memo.SetBounds(8, 8, 200, 154);
    memo.SetVisible(false);
    button.SetBounds(675, 448, 33, 25);
    button.SetAnchors(ui::akRight | ui::akBottom);
    button.SetHint("Close application");
    button.SetPicture(ui::PictureId::Close);
  }
  ui::Label label{this, "Label2"};
  ui::Edit edit{this, "LabeledEdit1"};
  ui::StringGrid grid{this, "StringGridClients", 7, 2};
  ui::ListBox list{this, "ListBox2"};
  ui::TreeView tree{this, "trvNetwork"};
  ui::Memo memo{this, "Memo1"};
  ui::Button button{this, "BitBtn1"};
  ui::PopupMenu menu{this, "popUpOptions"};
  ui::TrayIcon tray{this, "TrayIcon1"};
};

}  // namespace uitest
