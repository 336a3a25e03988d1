#pragma once
// The log viewer: a small window that shows the in-memory copy of the log, where the log's own
// file errors are recorded.
#include "platform/ui/controls.h"

class TVariablesForm : public ui::Form {
 public:
  // Created hidden.
  TVariablesForm();
  ~TVariablesForm() override;

  // Each time the form is shown: the memo gets every line of the in-memory copy, oldest first.
  void FormShow();

  ui::Memo Memo1{this, "Memo1"};
};

// The process's log viewer, created by the start-up.
extern TVariablesForm* VariablesForm;
