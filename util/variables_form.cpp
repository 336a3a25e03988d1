#include "util/variables_form.h"

#include "platform/ui/application.h"
#include "util/log.h"

TVariablesForm* VariablesForm = nullptr;

TVariablesForm::TVariablesForm() : ui::Form("VariablesForm") {
  SetVisible(false);
  SetCaption("OrvoVariables");
  SetClientSize(312, 170);
  SetPosition(268, 270);
  Memo1.SetBounds(8, 8, 200, 154);
  Memo1.SetAnchors(ui::akLeft | ui::akTop | ui::akRight | ui::akBottom);
  Memo1.Add("Memo1");
  OnShow = [this] { FormShow(); };
  ui::Application::Instance().CreateForm(*this);
}

TVariablesForm::~TVariablesForm() {
  if (VariablesForm == this) VariablesForm = nullptr;
}

void TVariablesForm::FormShow() {
  Memo1.Clear();
  SetCaption("LOG file on heap (f_errAssigned=TRUE)");
  for (std::string& line : LogLines()) Memo1.Add(std::move(line));
}
