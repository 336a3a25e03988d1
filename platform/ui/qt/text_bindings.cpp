// Labels, edits and buttons.
#include <QApplication>

#include "platform/ui/qt/control_bindings.h"
#include "platform/ui/qt/convert.h"
#include "platform/ui/qt/pictures.h"
#include "platform/ui/qt/qt_backend.h"

namespace ui::qt {

namespace {

// The room between an edit's label and its field.
constexpr int kLabelGap = 3;
constexpr int kButtonPictureSize = 16;
// The red of a field in its error state: deep enough that white text on it stays readable.
const QColor kErrorRed(192, 28, 28);

// The palette of an edit with the back colour `c`: the normal one for a window background,
// else that colour (the error red for red) with the text in whichever of black and white reads
// better on it.
QPalette FieldPalette(Color c) {
  QPalette pal = QApplication::palette();
  if (c == Color::Window) return pal;
  const QColor back = c == Color::Red ? kErrorRed : ToQColor(c);
  pal.setColor(QPalette::Base, back);
  pal.setColor(QPalette::Text, ReadableTextOn(back));
  return pal;
}

}  // namespace

LabelBinding::LabelBinding(QtBackend& be, Label& l, QWidget* parent)
    : WidgetBinding(be, l, new QLabel(parent)) {
  w_->setTextFormat(Qt::PlainText);  // a client's text is never markup
}

void LabelBinding::Update(Prop p) {
  const Label& l = model();
  const bool all = p == Prop::All;
  if (all || p == Prop::Caption) w_->setText(Q(l.Caption()));
  if (all || p == Prop::Color) {
    QPalette pal = w_->palette();
    pal.setColor(QPalette::WindowText, ToQColor(l.FontColor()));
    w_->setPalette(pal);
  }
  if (l.AutoSize() &&
      (all || p == Prop::Caption || p == Prop::Font || p == Prop::Bounds || p == Prop::AutoSize)) {
    w_->move(be_.Scale().ToScreen(l.Bounds()).topLeft());
    w_->adjustSize();
  } else if (p == Prop::AutoSize) {
    w_->setGeometry(be_.Scale().ToScreen(l.Bounds()));
  }
}

EditBinding::EditBinding(QtBackend& be, Edit& e, QWidget* parent)
    : WidgetBinding(be, e, new LineEdit(*this, parent)), label_(new QLabel(parent)) {
  label_->setTextFormat(Qt::PlainText);
  label_->setBuddy(w_);
  QObject::connect(w_, &QLineEdit::textEdited, w_,
                   [this](const QString& t) { FromToolkit([&] { model().UserSetText(S(t)); }); });
}

EditBinding::~EditBinding() {
  delete label_.data();
}

void EditBinding::Update(Prop p) {
  const Edit& e = model();
  const bool all = p == Prop::All;
  if (all || p == Prop::Text) {
    if (S(w_->text()) != e.Text()) w_->setText(Q(e.Text()));
  }
  if (all || p == Prop::Color) w_->setPalette(FieldPalette(e.BackColor()));
  if (all || p == Prop::Label || p == Prop::Bounds || p == Prop::Visible || p == Prop::Font ||
      p == Prop::Enabled)
    PlaceLabel();
}

void EditBinding::KeyReleased(int key) {
  Edit& e = model();
  FromToolkit([&] { e.UserSetText(S(w_->text())); });
  RunReported([&] { e.KeyUp(key); });
}

void EditBinding::PlaceLabel() {
  const Edit& e = model();
  label_->setText(Q(e.LabelCaption()));
  label_->setFont(QApplication::font());
  label_->setEnabled(e.Enabled());
  label_->adjustSize();
  const QRect b = be_.Scale().ToScreen(e.Bounds());
  label_->move(b.left() - be_.Scale().ToScreen(kLabelGap) - label_->width(),
               b.top() + (b.height() - label_->height()) / 2);
  label_->setVisible(e.Visible() && !e.LabelCaption().empty());
}

void LineEdit::keyReleaseEvent(QKeyEvent* e) {
  QLineEdit::keyReleaseEvent(e);
  if (e->isAutoRepeat()) return;  // one release per key, however long it was held
  binding_.KeyReleased(e->key());
}

ButtonBinding::ButtonBinding(QtBackend& be, Button& b, QWidget* parent)
    : WidgetBinding(be, b, new QPushButton(parent)) {
  w_->setAutoDefault(false);
  QObject::connect(w_, &QPushButton::clicked, w_, [this] {
    Button* button = &model();
    RunReported([button] { button->Click(); });
  });
}

void ButtonBinding::Update(Prop p) {
  const Button& b = model();
  const bool all = p == Prop::All;
  if (all || p == Prop::Caption) w_->setText(Q(b.Caption()));  // '&' marks the access key
  if (all || p == Prop::Picture) {
    w_->setIcon(b.Picture() == PictureId::None ? QIcon() : Picture(b.Picture()));
    const int side = be_.Scale().ToScreen(kButtonPictureSize);
    w_->setIconSize(QSize(side, side));
  }
  if (all || p == Prop::Default) w_->setDefault(b.IsDefault());
}

}  // namespace ui::qt
