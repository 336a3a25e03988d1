#include "platform/ui/qt/focus_order.h"

#include <algorithm>
#include <climits>

#include "platform/ui/qt/qt_backend.h"

namespace ui::qt {

namespace {

int Place(const Control& c) {
  return c.TabOrder() < 0 ? INT_MAX : c.TabOrder();
}

}  // namespace

std::vector<QWidget*> TabChain(const QtBackend& be, const Form& f) {
  std::vector<const Control*> ordered(f.Controls().begin(), f.Controls().end());
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Control* a, const Control* b) { return Place(*a) < Place(*b); });
  std::vector<QWidget*> chain;
  for (const Control* c : ordered) {
    const Binding* b = be.Find(c);
    QWidget* w = b ? b->Widget() : nullptr;
    if (w && !w->isWindow() && (w->focusPolicy() & Qt::TabFocus)) chain.push_back(w);
  }
  return chain;
}

void ApplyTabOrder(const QtBackend& be, const Form& f) {
  const std::vector<QWidget*> chain = TabChain(be, f);
  for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

}  // namespace ui::qt
