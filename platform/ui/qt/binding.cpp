#include "platform/ui/qt/binding.h"

#include "platform/ui/qt/convert.h"
#include "platform/ui/qt/focus_order.h"
#include "platform/ui/qt/qt_backend.h"

namespace ui::qt {

Binding::Binding(QtBackend& be, Control& c) : ControlBinding(be, c), be_(be) {}

void Binding::ApplyCommon(Prop p, QWidget* w) {
  if (!w) return;
  const Control& c = *control_;
  const bool all = p == Prop::All;
  if (all || p == Prop::Bounds) {
    w->setGeometry(be_.Scale().ToScreen(c.Bounds()));
  }
  if (all || p == Prop::Visible) w->setVisible(c.Visible());
  if (all || p == Prop::Enabled) w->setEnabled(c.Enabled());
  if (all || p == Prop::Hint) w->setToolTip(PlainTip(c.Hint()));
  if (all || p == Prop::Font) w->setFont(FontFor(c));
  if (p == Prop::TabOrder && c.Owner() && be_.Find(c.Owner())) ApplyTabOrder(be_, *c.Owner());
}

}  // namespace ui::qt
