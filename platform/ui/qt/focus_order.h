#pragma once
// The Tab order of a form on screen. The widgets of its controls follow their TabOrder, lowest
// first (controls without one come after, in the form's order); widgets that Tab never reaches
// (labels, popup menus) are left out. The toolkit skips hidden and disabled widgets as it walks.
#include <QWidget>
#include <vector>

#include "platform/ui/form.h"

namespace ui::qt {

class QtBackend;

// The widgets Tab walks through, in their order.
std::vector<QWidget*> TabChain(const QtBackend& be, const Form& f);
// Chains the form's widgets in that order, so Tab and Shift+Tab follow it.
void ApplyTabOrder(const QtBackend& be, const Form& f);

}  // namespace ui::qt
