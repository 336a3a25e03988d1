/*
 * Runs the program's forms and controls on Qt widgets, or, without KORVATH_WITH_QT, answers that
 * there is no such backend. A bound model has one binding in the backend's map: model changes
 * arrive through Changed and Apply, and input travels back through FromWidget or Guarded.
 * CreateWindow binds a form, whose first Apply binds its controls. Queued wake-ups and one
 * single-shot timer both lead to Dispatch, in which the application processes its messages.
 * MakeQtBackend must succeed before any of this, since widgets need the QApplication it provides.
 */
#include "platform/ui/qt_backend.h"

#ifndef KORVATH_WITH_QT

namespace ui {

// Fails in the same way as the real one does for an unusable display: nullptr, with the reason in
// *why if the caller wants it.
std::unique_ptr<Backend> MakeQtBackend(int&, char**, std::string* why) {
  if (why) *why = "built without the Qt backend";
  return nullptr;
}

namespace qt {
// With no backend there are no bindings, so these lookups answer as they do for an unbound model,
// and their callers still link.
QWidget* WidgetOf(const Control&) {
  return nullptr;
}
QLabel* EditLabelOf(const Edit&) {
  return nullptr;
}
QMenu* MenuOf(const PopupMenu&) {
  return nullptr;
}
QSystemTrayIcon* TrayOf(const TrayIcon&) {
  return nullptr;
}
}  // namespace qt

}  // namespace ui

#else

#include <xcb/xcb.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace ui {

namespace {

QString Q(const std::string& s) {
  // The length is passed on, so a text with a NUL byte inside is not cut short; S keeps it on the
  // way back too.
  return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

std::string S(const QString& q) {
  const QByteArray b = q.toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// A handler that throws gets the default error report, as an exception in the loop does.
template <typename Fn>
void Guarded(Fn&& fn) {
  // Qt does not support exceptions that pass through its event delivery, so a handler's exception
  // has to end here.
  try {
    fn();
  } catch (const std::exception& e) {
    Application::Instance().ShowException(e);
  } catch (...) {
    Application::Instance().MessageBox("Unknown exception");
  }
}

QColor ToQColor(Color c) {
  // The value is read as 0xRRGGBB: 0x102030 gives red 16, green 32 and blue 48.
  const uint32_t v = static_cast<uint32_t>(c);
  return QColor(static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255),
                static_cast<int>(v & 255));
}

// Tool tips render markup when a text looks like it: ours always shows the text as it is.
QString PlainTip(const std::string& s) {
  const QString q = Q(s);
  // A text such as "<b>x</b>" would turn bold. Escaping it and wrapping it in <qt> makes Qt render
  // it as markup for certain, and that shows the tags as plain characters.
  if (!Qt::mightBeRichText(q)) return q;
  return "<qt>" + q.toHtmlEscaped() + "</qt>";
}

QFont FontFor(const Control& c) {
  // The family comes from the application's font; the control decides only size and weight.
  QFont f = QApplication::font();
  f.setPointSize(c.FontPointSize());
  f.setBold(c.Bold());
  return f;
}

// The pictures of our own, drawn in code: button pictures and the two tray pictures.
QPixmap DrawPicture(const std::string& name, int size) {
  QPixmap pm(size, size);
  // A new pixmap has undefined content, so it is cleared before anything is drawn.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The shapes below use a grid of 16 by 16 units; at size 32 the factor is 2, so lines and shapes
  // grow together and stay sharp.
  const double s = size / 16.0;
  p.scale(s, s);
  if (name == "idle" || name == "connected") {
    const bool on = name == "connected";
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(on ? QColor(46, 160, 67) : QColor(128, 134, 140));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    // Three nodes; linked while clients are connected.
    const QPointF a(4, 4.5), b(12, 4.5), c(8, 12);
    // The lines are drawn before the circles, which then cover the line ends.
    if (on) {
      p.setPen(QPen(Qt::white, 1.4));
      p.drawLine(a, c);
      p.drawLine(b, c);
      p.drawLine(a, b);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (const QPointF& pt : {a, b, c}) p.drawEllipse(pt, 2, 2);
  } else if (name == "to-icon") {
    p.setPen(QPen(QColor(30, 60, 120), 1.2));
    p.setBrush(QColor(220, 230, 245));
    p.drawRect(QRectF(1.5, 1.5, 13, 9));
    p.setBrush(QColor(30, 60, 120));
    QPainterPath arrow;
    // The y axis runs downwards, so the point at 15 below a base at 10.5 makes the arrow point
    // down.
    arrow.moveTo(8, 15);
    arrow.lineTo(4, 10.5);
    arrow.lineTo(12, 10.5);
    arrow.closeSubpath();
    p.drawPath(arrow);
  } else if (name == "close") {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 40, 40));
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 5), QPointF(11, 11));
    p.drawLine(QPointF(11, 5), QPointF(5, 11));
  } else if (name == "try") {
    p.setPen(QPen(QColor(120, 90, 0), 0.8));
    p.setBrush(QColor(250, 200, 30));
    QPainterPath bolt;
    bolt.moveTo(9.5, 0.5);
    bolt.lineTo(3, 9);
    bolt.lineTo(7.5, 9);
    bolt.lineTo(6, 15.5);
    bolt.lineTo(13, 6.5);
    bolt.lineTo(8.5, 6.5);
    bolt.closeSubpath();
    p.drawPath(bolt);
  } else if (name == "auto") {
    p.setPen(QPen(QColor(40, 40, 40), 1.6));
    p.setBrush(QColor(200, 225, 250));
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    p.setPen(QPen(QColor(40, 40, 40), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
  } else if (name == "ok") {
    p.setPen(QPen(QColor(30, 140, 50), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(2.5, 8.5);
    tick.lineTo(6.5, 12.5);
    tick.lineTo(13.5, 3.5);
    p.drawPath(tick);
  }
  // A name that matches no branch above yields a fully transparent picture, not an error.
  return pm;
}

QIcon Picture(const std::string& name) {
  QIcon icon;
  // Each size is drawn afresh, so Qt can pick a close one instead of enlarging the smallest.
  for (int size : {16, 22, 32, 48}) icon.addPixmap(DrawPicture(name, size));
  return icon;
}

Qt::CursorShape ShapeFor(Cursor c) {
  switch (c) {
    case Cursor::HourGlass:
      return Qt::WaitCursor;
    case Cursor::SizeAll:
      return Qt::SizeAllCursor;
    case Cursor::HandPoint:
      return Qt::PointingHandCursor;
    case Cursor::UpArrow:
      return Qt::UpArrowCursor;
    case Cursor::SizeNWSE:
      return Qt::SizeFDiagCursor;
    case Cursor::Cross:
      return Qt::CrossCursor;
    // Both values end in the arrow below. Leaving out a default label lets a compiler warn when a
    // new cursor has no case.
    case Cursor::Default:
    case Cursor::Arrow:
      break;
  }
  return Qt::ArrowCursor;
}

// Asks the window manager to leave the window out of the taskbar and the pager. Written on the
// unmapped window, before it is shown: the toolkit merges its own states into the property
// then, and does not set this one itself.
void SkipTaskbar(QWidget* w) {
  if (QGuiApplication::platformName() != "xcb") return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* c = x11->connection();
  // winId() creates the native window if there is none yet, which gives the property something to
  // sit on before the window is shown.
  const xcb_window_t win = static_cast<xcb_window_t>(w->winId());
  auto atom = [c](const char* name) -> xcb_atom_t {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    // xcb hands out replies that the caller must free; freeing a null one does nothing.
    free(r);
    return a;
  };
  const xcb_atom_t state = atom("_NET_WM_STATE");
  const xcb_atom_t wanted[] = {atom("_NET_WM_STATE_SKIP_TASKBAR"),
                               atom("_NET_WM_STATE_SKIP_PAGER")};
  if (state == XCB_ATOM_NONE) return;
  std::vector<xcb_atom_t> atoms;
  // The states already set are fetched because the write below replaces the property as a whole.
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, win, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
  if (r && r->format == 32 && r->type == XCB_ATOM_ATOM) {
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
    // The length is in bytes, 4 to an atom: a value of 12 bytes holds 3 atoms.
    atoms.assign(data, data + xcb_get_property_value_length(r) / 4);
  }
  free(r);
  // A state already in the list is not added twice, so calling this again leaves the property as
  // it was.
  for (xcb_atom_t a : wanted)
    if (a != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), a) == atoms.end())
      atoms.push_back(a);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, state, XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(atoms.size()), atoms.data());
  // Sends the buffered request now, so that it gets to the server ahead of the mapping that
  // follows.
  xcb_flush(c);
}

class QtBackend;

// One model bound to its widget. Changes from the widget itself (typing, dragging a column,
// resizing the window) are stored in the model with `fromWidget` set, so they do not come back.
class Binding : public ControlObserver {
 public:
  Binding(QtBackend& be, Control& c) : be_(be), control_(&c) { c.SetObserver(this); }
  ~Binding() override {
    // After Detached there is no model left to tell, and an observer that has since taken this
    // one's place must stay registered.
    if (control_ && control_->Observer() == this) control_->SetObserver(nullptr);
  }
  void Changed(Control&, Prop p) override {
    // Typing in a field, for example, stores the text in the model, whose change notice ends here
    // instead of writing the text back. The flag belongs to one binding, so changes a handler
    // makes to other controls still reach their widgets.
    if (!fromWidget_) Apply(p);
  }
  void Detached(Control& c) override;
  virtual QWidget* Widget() const = 0;
  virtual void Apply(Prop p) = 0;

 protected:
  // What every widget of a control shares.
  void ApplyCommon(Prop p, QWidget* w) {
    // Callers with nothing to update may pass null. Visibility, state, tip and font are set here
    // for controls; a form applies its own properties instead.
    if (!w) return;
    const Control& c = *control_;
    const bool all = p == Prop::All;
    if (all || p == Prop::Bounds) {
      const Rect& b = c.Bounds();
      w->setGeometry(b.left, b.top, b.width, b.height);
    }
    if (all || p == Prop::Visible) w->setVisible(c.Visible());
    if (all || p == Prop::Enabled) w->setEnabled(c.Enabled());
    if (all || p == Prop::Hint) w->setToolTip(PlainTip(c.Hint()));
    if (all || p == Prop::Font) w->setFont(FontFor(c));
  }
  template <typename Fn>
  void FromWidget(Fn&& fn) {
    // The old value is restored instead of false, so a nested call does not clear the flag for the
    // outer one. Guarded catches what the function throws, so the restore is reached.
    const bool was = fromWidget_;
    fromWidget_ = true;
    Guarded(fn);
    fromWidget_ = was;
  }

  QtBackend& be_;
  // Set to null by Detached. The bindings cast it to their own model type, which holds because
  // each is constructed with that type.
  Control* control_;
  bool fromWidget_ = false;
};

class QtBackend : public Backend {
 public:
  // `owned` is empty when the process already had a QApplication; that one is then left alone at
  // the end.
  QtBackend(std::unique_ptr<QApplication> owned) : app_(std::move(owned)) {
    // Calls queued to this object run on the thread that created it, which is how Wake and Quit
    // get back to the UI thread.
    dispatcher_ = new QObject();
    timer_ = new QTimer(dispatcher_);
    // One timer serves all of the application's timers: after each dispatch it is armed again for
    // whichever is due next.
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);  // a coarse timer may come early
    QObject::connect(timer_, &QTimer::timeout, dispatcher_, [this] {
      Dispatch();
      TimersChanged();
    });
  }
  ~QtBackend() override {
    // Children first: a form's window owns its controls' widgets.
    std::vector<Control*> forms, others;
    // The keys are copied out first because Forget erases from the map, which would upset a loop
    // running over it.
    for (auto& [c, b] : bindings_) (dynamic_cast<Form*>(c) ? forms : others).push_back(c);
    for (Control* c : others) Forget(c);
    for (Control* c : forms) {
      Forget(c);
      static_cast<Form*>(c)->SetHandleAllocated(false);
    }
    // Takes the timer, its child, and any calls still queued to it along, and goes before the
    // QApplication it depends on.
    delete dispatcher_;
    app_.reset();
  }

  std::string Name() const override { return "qt"; }
  void CreateWindow(Form& f) override;
  void DestroyWindow(Form& f) override {
    // The controls go before the form, whose window is the parent of their widgets.
    for (Control* c : f.Controls()) Forget(c);
    Forget(&f);
    f.SetHandleAllocated(false);
  }
  bool RecordsMessageBoxes() const override {
    return QGuiApplication::platformName() == "offscreen";
  }
  void MessageBox(const std::string& text, const std::string& caption) override {
    if (RecordsMessageBoxes()) return;  // exec() there would never return
    QMessageBox box(QMessageBox::NoIcon, Q(caption), Q(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);  // over the main window, which stays on top
    box.adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
      box.move(screen->geometry().center() - box.rect().center());
    // The box lives on this stack frame, so it is listed only while exec() runs; that is how Quit
    // can find it and end it.
    boxes_.push_back(&box);
    box.exec();
    boxes_.erase(std::find(boxes_.begin(), boxes_.end(), &box));
  }
  ScreenSize Screen() const override {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return ScreenSize{};
    const QRect g = screen->geometry();  // the whole screen, not its work area
    return ScreenSize{g.width(), g.height()};
  }
  void SetCursor(Cursor c) override {
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    // The loop above has emptied Qt's stack of override cursors, so a call replaces the earlier
    // cursor instead of piling up on it.
    if (c != Cursor::Default) QGuiApplication::setOverrideCursor(QCursor(ShapeFor(c)));
  }
  void RunLoop() override {
    // exec() is entered again until the application is terminated, so an exit by itself does not
    // end RunLoop. The pointer in loop_ is valid only while this frame exists.
    QEventLoop loop;
    loop_ = &loop;
    TimersChanged();
    Wake();  // what was posted before the loop
    while (!Application::Instance().Terminated()) loop.exec();
    loop_ = nullptr;
  }
  void Quit() override {
    // The loop is ours: ending it does not depend on any window agreeing to close. A message
    // box still open (also one shown before the loop ran) ends too, as if answered.
    if (QThread::currentThread() == dispatcher_->thread()) {
      if (loop_) loop_->exit();
      // done() only asks the box's own event loop to stop. MessageBox removes the box after exec()
      // returns, later than this loop, so the list does not change under it.
      for (QMessageBox* box : boxes_) box->done(QMessageBox::Ok);
    }
    // Called from another thread, only this part acts: it carries the exit over to the thread that
    // owns the loop.
    QMetaObject::invokeMethod(
        dispatcher_,
        [this] {
          if (loop_) loop_->exit();
        },
        Qt::QueuedConnection);
  }
  void Wake() override {
    // Wake-ups are merged: ten calls before the loop gets to run queue a single dispatch.
    if (wakePending_.exchange(true)) return;
    QMetaObject::invokeMethod(
        dispatcher_,
        [this] {
          // Cleared before the dispatch, so work posted while it runs queues a new wake-up and is
          // not left lying.
          wakePending_ = false;
          Dispatch();
        },
        Qt::QueuedConnection);
  }
  // Run from a handler, ProcessMessages lets the toolkit's waiting events through too; run by
  // the loop's own wake-up it does not, so wake-ups cannot nest without bound.
  void ProcessEvents() override {
    // dispatching_ is above 0 while the loop's own dispatch is on the stack. On a foreign thread
    // nothing is processed, as the widgets belong to the dispatcher's thread.
    if (dispatching_ == 0 && QThread::currentThread() == dispatcher_->thread())
      QCoreApplication::processEvents();
  }
  void TimersChanged() override {
    const std::optional<std::chrono::milliseconds> next = Application::Instance().TimeToNextTimer();
    // With no timer pending the loop sleeps until an event or a wake-up arrives.
    if (!next) {
      timer_->stop();
      return;
    }
    // start() takes an int, so the wait is capped at a day, 86,400,000 ms. A timer further off
    // just causes an early dispatch, after which the wait is computed again.
    timer_->start(static_cast<int>(std::min<int64_t>(next->count(), 24 * 3600 * 1000)));
  }
  // Looked at when a window is about to appear, so a window already on the screen is not changed
  // by it.
  void HideTaskbarButton() override { skipTaskbar_ = true; }
  bool SkipsTaskbar() const { return skipTaskbar_; }

  void Dispatch() {
    // A count and not a flag, because dispatches can nest: a handler that opens a message box runs
    // a second event loop, which may dispatch again.
    ++dispatching_;
    Application::Instance().ProcessMessages();
    --dispatching_;
  }

  Binding* Find(const Control* c) const {
    // The constness is cast away only to match the map's key type; the control is not changed.
    auto it = bindings_.find(const_cast<Control*>(c));
    return it == bindings_.end() ? nullptr : it->second.get();
  }
  void Forget(Control* c) {
    auto it = bindings_.find(c);
    if (it == bindings_.end()) return;
    // The entry leaves the map before the binding is destroyed, so code that runs during the
    // destruction no longer finds it. Unknown controls are ignored above, which lets Forget be
    // called twice.
    std::unique_ptr<Binding> b = std::move(it->second);
    bindings_.erase(it);
  }
  // Binds the controls of a form that have no widget yet.
  void BindControls(Form& f, QWidget* parent);
  // Enter on a form presses its default button.
  void PressDefault(Form& f) {
    for (Control* c : f.Controls())
      if (auto* b = dynamic_cast<Button*>(c); b && b->IsDefault() && b->Enabled() && b->Visible()) {
        // Returns straight after the click without going on through the list, as the handler may
        // have changed the form's controls.
        Guarded([b] { b->Click(); });
        return;
      }
  }

 private:
  std::unique_ptr<QApplication> app_;
  QObject* dispatcher_ = nullptr;
  QTimer* timer_ = nullptr;
  QEventLoop* loop_ = nullptr;
  // Atomic because Wake may be called from a thread other than the loop's.
  std::atomic<bool> wakePending_{false};
  bool skipTaskbar_ = false;
  // Pointers to boxes on MessageBox's stack frames, there only while their exec() runs.
  std::vector<QMessageBox*> boxes_;
  // How many Dispatch calls are on the stack now; ProcessEvents stands aside unless it is 0.
  int dispatching_ = 0;  // the message boxes open now, innermost last
  std::map<Control*, std::unique_ptr<Binding> > bindings_;
};

void Binding::Detached(Control& c) {
  // Cleared first, so the destructor does not reach for a model that is going away.
  control_ = nullptr;
  be_.Forget(&c);  // deletes this binding: nothing may follow
}

// Forms

class FormBinding;

class FormWidget : public QWidget {
 public:
  explicit FormWidget(FormBinding& b) : binding_(b) {}

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  // The binding deletes this widget in its own destructor, so the reference holds for as long as
  // events arrive.
  FormBinding& binding_;
};

class FormBinding : public Binding {
 public:
  FormBinding(QtBackend& be, Form& f) : Binding(be, f), widget_(new FormWidget(*this)) {
    widget_->setWindowIcon(Picture("idle"));
    widget_->setAutoFillBackground(true);
  }
  ~FormBinding() override { delete widget_.data(); }
  QWidget* Widget() const override { return widget_; }
  Form& form() const { return *static_cast<Form*>(control_); }

  void Apply(Prop p) override {
    if (!widget_) return;
    Form& f = form();
    const bool all = p == Prop::All;
    // For Prop::All the order counts: the flags come first because changing them hides the window,
    // and showing it comes last, once title, size and controls are in place.
    if (all || p == Prop::StayOnTop || p == Prop::BorderIcons) ApplyFlags();
    if (all || p == Prop::Caption) widget_->setWindowTitle(Q(f.Caption()));
    if (all || p == Prop::Font) widget_->setFont(FontFor(f));
    if (all || p == Prop::Bounds) {
      const Rect& b = f.Bounds();
      widget_->move(b.left, b.top);
      widget_->resize(b.width, b.height);
    }
    if (all || p == Prop::Enabled) widget_->setEnabled(f.Enabled());
    if (all) be_.BindControls(f, widget_);
    // With widget_ as the timer's context, the pending call lapses if the window is deleted first.
    if (p == Prop::Controls) {
      // A control joins its form from its base's constructor, before it is what it is: bind it
      // from the loop, once it is built.
      QTimer::singleShot(0, widget_, [this] { be_.BindControls(form(), widget_); });
    }
    if (all || p == Prop::Visible) ApplyVisible();
    if (p == Prop::Front && f.Visible()) {
      widget_->raise();
      widget_->activateWindow();
    }
  }

  void OnClose(QCloseEvent* e) {
    // If Close throws, the action is still None, so the event is ignored and the window stays
    // open.
    CloseAction action = CloseAction::None;
    Guarded([&] { action = form().Close(); });
    if (action == CloseAction::Free)
      e->accept();
    else
      e->ignore();  // the window stays; Hide has hidden it already
  }
  void OnResize() {
    const QSize s = widget_->size();
    Form& f = form();
    // A resize that came from the model ends here, as both sizes agree already; only one made on
    // the screen is stored.
    if (s.width() == f.ClientWidth() && s.height() == f.ClientHeight()) return;
    FromWidget([&] { f.SetClientSize(s.width(), s.height()); });
  }
  void OnMove() {
    // Moves reported for a hidden window are not the user's, so the model's position is left as it
    // was.
    if (!widget_->isVisible()) return;
    const QPoint pos = widget_->pos();
    Form& f = form();
    if (pos.x() == f.Bounds().left && pos.y() == f.Bounds().top) return;
    FromWidget([&] { f.SetPosition(pos.x(), pos.y()); });
  }
  void OnEnter() { be_.PressDefault(form()); }

 private:
  void ApplyFlags() {
    const Form& f = form();
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (f.BorderIcons() & biSystemMenu) flags |= Qt::WindowCloseButtonHint;
    if (f.BorderIcons() & biMinimize) flags |= Qt::WindowMinimizeButtonHint;
    if (f.BorderIcons() & biMaximize) flags |= Qt::WindowMaximizeButtonHint;
    if (f.StayOnTop()) flags |= Qt::WindowStaysOnTopHint;
    // Setting the flags hides the window even when nothing differs, so equal flags are skipped to
    // avoid a flicker.
    if (widget_->windowFlags() == flags) return;
    const bool shown = widget_->isVisible();
    widget_->setWindowFlags(flags);  // hides the window
    // The window counts as appearing again here, so its taskbar state is written once more before
    // it is shown.
    if (shown) ApplyVisible();
  }
  void ApplyVisible() {
    if (!form().Visible()) {
      widget_->hide();
      return;
    }
    const bool appearing = !widget_->isVisible();
    // Must come before show(): the window manager reads this property when the window is mapped.
    if (appearing && be_.SkipsTaskbar()) SkipTaskbar(widget_);
    widget_->show();
    // A form places itself from its client size, but a window manager adds a frame around it
    // once the window is mapped: move a window whose frame then runs off the screen back in,
    // so a form at the bottom-right corner keeps its bottom row of buttons on the screen.
    if (appearing) QTimer::singleShot(150, widget_, [this] { KeepFrameOnScreen(); });
  }

  void KeepFrameOnScreen() {
    // The window may have been hidden or have lost its screen during the delay, so its state is
    // checked again.
    if (!widget_ || !widget_->isVisible() || !widget_->screen()) return;
    const QRect frame = widget_->frameGeometry();
    const QRect screen = widget_->screen()->geometry();
    // With a screen ending at x 1919 and a frame ending at 1929, the window moves 10 pixels to the
    // left. Both right() values name the last pixel, so their difference needs no correction.
    const int dx = std::max(0, frame.right() - screen.right());
    const int dy = std::max(0, frame.bottom() - screen.bottom());
    if (dx == 0 && dy == 0) return;
    // The lower bounds keep the left and top edges on the screen when the frame is larger than the
    // screen.
    widget_->move(std::max(screen.left(), frame.left() - dx),
                  std::max(screen.top(), frame.top() - dy));
  }

  QPointer<FormWidget> widget_;
};

void FormWidget::closeEvent(QCloseEvent* e) {
  binding_.OnClose(e);
}
void FormWidget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  binding_.OnResize();
}
void FormWidget::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  binding_.OnMove();
}
void FormWidget::keyPressEvent(QKeyEvent* e) {
  // A key press arrives here when the focused child has not handled it. Key_Enter is the one on
  // the number pad.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    binding_.OnEnter();
    return;
  }
  QWidget::keyPressEvent(e);
}

// Labels

class LabelBinding : public Binding {
 public:
  LabelBinding(QtBackend& be, Label& l, QWidget* parent) : Binding(be, l), w_(new QLabel(parent)) {
    w_->setTextFormat(Qt::PlainText);  // a client's text is never markup
  }
  ~LabelBinding() override { delete w_.data(); }
  QWidget* Widget() const override { return w_; }
  void Apply(Prop p) override {
    if (!w_) return;
    const Label& l = *static_cast<Label*>(control_);
    const bool all = p == Prop::All;
    ApplyCommon(p, w_);
    if (all || p == Prop::Caption) w_->setText(Q(l.Caption()));
    if (all || p == Prop::Color) {
      QPalette pal = w_->palette();
      pal.setColor(QPalette::WindowText, ToQColor(l.FontColor()));
      w_->setPalette(pal);
    }
    // An auto-sized label takes only its position from the model. This overrides the size that
    // ApplyCommon has just set, so it has to come after it.
    if (l.AutoSize() && (all || p == Prop::Caption || p == Prop::Font || p == Prop::Bounds ||
                         p == Prop::AutoSize)) {
      w_->move(l.Bounds().left, l.Bounds().top);
      w_->adjustSize();
    } else if (p == Prop::AutoSize) {
      // When auto-sizing is switched off, the size stored in the model comes back.
      const Rect& b = l.Bounds();
      w_->setGeometry(b.left, b.top, b.width, b.height);
    }
  }

 private:
  // A QPointer turns null if Qt deletes the widget first, along with its parent; the delete in the
  // destructor then does nothing. The other bindings rely on the same.
  QPointer<QLabel> w_;
};

// Edits, with their own label on the left

class EditBinding;

class LineEdit : public QLineEdit {
 public:
  LineEdit(EditBinding& b, QWidget* parent) : QLineEdit(parent), binding_(b) {}

 protected:
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  EditBinding& binding_;
};

class EditBinding : public Binding {
 public:
  EditBinding(QtBackend& be, Edit& e, QWidget* parent)
      : Binding(be, e), w_(new LineEdit(*this, parent)), label_(new QLabel(parent)) {
    label_->setTextFormat(Qt::PlainText);
    // With a buddy, an '&' in the label marks an access key that moves the focus to the field.
    label_->setBuddy(w_);
    // textEdited reports the user's input only, not setText, so an update from the model does not
    // come back through here.
    QObject::connect(w_, &QLineEdit::textEdited, w_,
                     [this](const QString& t) { FromWidget([&] { edit().UserSetText(S(t)); }); });
  }
  ~EditBinding() override {
    delete w_.data();
    // The label is a sibling of the field and not its child, so deleting the field does not remove
    // it.
    delete label_.data();
  }
  QWidget* Widget() const override { return w_; }
  QLabel* LabelWidget() const { return label_; }
  Edit& edit() const { return *static_cast<Edit*>(control_); }

  void Apply(Prop p) override {
    if (!w_) return;
    const Edit& e = edit();
    const bool all = p == Prop::All;
    ApplyCommon(p, w_);
    if (all || p == Prop::Text) {
      // Setting even the same text would move the cursor to the end and discard the undo history,
      // so equal texts are left alone.
      if (S(w_->text()) != e.Text()) w_->setText(Q(e.Text()));
    }
    if (all || p == Prop::Color) {
      QPalette pal = w_->palette();
      // The normal colour is taken from the application's palette, since the field's own may still
      // hold an earlier colour.
      pal.setColor(QPalette::Base, e.BackColor() == Color::Window
                                       ? QApplication::palette().color(QPalette::Base)
                                       : ToQColor(e.BackColor()));
      w_->setPalette(pal);
    }
    if (all || p == Prop::Label || p == Prop::Bounds || p == Prop::Visible || p == Prop::Font ||
        p == Prop::Enabled)
      PlaceLabel();
  }
  void KeyReleased(int key) {
    Edit& e = edit();
    // The text is stored before KeyUp runs, so the handler sees the field as the key left it.
    FromWidget([&] { e.UserSetText(S(w_->text())); });
    Guarded([&] { e.KeyUp(key); });
  }

 private:
  void PlaceLabel() {
    const Edit& e = edit();
    label_->setText(Q(e.LabelCaption()));
    label_->setFont(QApplication::font());
    label_->setEnabled(e.Enabled());
    label_->adjustSize();
    const Rect& b = e.Bounds();
    // A field at x 100 with a label 40 wide puts the label at 57. A field 21 high with a label 13
    // high puts it 4 pixels below the field's top, which centres it.
    label_->move(b.left - 3 - label_->width(), b.top + (b.height - label_->height()) / 2);
    label_->setVisible(e.Visible() && !e.LabelCaption().empty());
  }

  QPointer<LineEdit> w_;
  QPointer<QLabel> label_;
};

void LineEdit::keyReleaseEvent(QKeyEvent* e) {
  QLineEdit::keyReleaseEvent(e);
  if (e->isAutoRepeat()) return;  // one release per key, however long it was held
  binding_.KeyReleased(e->key());
}

// Buttons

class ButtonBinding : public Binding {
 public:
  ButtonBinding(QtBackend& be, Button& b, QWidget* parent)
      : Binding(be, b), w_(new QPushButton(parent)) {
    w_->setAutoDefault(false);
    QObject::connect(w_, &QPushButton::clicked, w_, [this] {
      // Fetched before the click, because the handler may delete this binding; afterwards nothing
      // here touches it.
      Button* b = static_cast<Button*>(control_);
      Guarded([b] { b->Click(); });
    });
  }
  ~ButtonBinding() override { delete w_.data(); }
  QWidget* Widget() const override { return w_; }
  void Apply(Prop p) override {
    if (!w_) return;
    const Button& b = *static_cast<Button*>(control_);
    const bool all = p == Prop::All;
    ApplyCommon(p, w_);
    if (all || p == Prop::Caption) w_->setText(Q(b.Caption()));  // '&' marks the access key
    if (all || p == Prop::Picture) {
      // A button without a picture gets a null icon, so no room is kept for a blank one.
      w_->setIcon(b.Picture().empty() ? QIcon() : Picture(b.Picture()));
      w_->setIconSize(QSize(16, 16));
    }
    if (all || p == Prop::Default) w_->setDefault(b.IsDefault());
  }

 private:
  QPointer<QPushButton> w_;
};

// The string grid: its row 0 is the horizontal header, the other rows the table's rows.

class GridBinding : public Binding {
 public:
  GridBinding(QtBackend& be, StringGrid& g, QWidget* parent)
      : Binding(be, g), w_(new QTableWidget(parent)) {
    w_->verticalHeader()->hide();
    w_->setSelectionBehavior(QAbstractItemView::SelectRows);
    w_->setSelectionMode(QAbstractItemView::SingleSelection);
    w_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    w_->setShowGrid(true);
    w_->setWordWrap(false);
    w_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    w_->horizontalHeader()->setStretchLastSection(false);
    w_->horizontalHeader()->setHighlightSections(false);
    // Allows columns narrower than the style's minimum, down to a width of 0.
    w_->horizontalHeader()->setMinimumSectionSize(0);
    QObject::connect(w_->horizontalHeader(), &QHeaderView::sectionResized, w_,
                     [this](int col, int, int size) {
                       StringGrid& g = grid();
                       // The signal also fires for widths set by Apply; the model then holds the
                       // same width already, which ends the echo.
                       if (g.ColWidth(col) != size) FromWidget([&] { g.SetColWidth(col, size); });
                     });
  }
  ~GridBinding() override { delete w_.data(); }
  QWidget* Widget() const override { return w_; }
  StringGrid& grid() const { return *static_cast<StringGrid*>(control_); }

  void Apply(Prop p) override {
    if (!w_) return;
    const StringGrid& g = grid();
    const bool all = p == Prop::All;
    ApplyCommon(p, w_);
    // Fill runs first because it creates the columns whose widths are set next.
    if (all || p == Prop::Cells || p == Prop::RowCount) Fill();
    if (all || p == Prop::Cells || p == Prop::ColWidths)
      for (int c = 0; c < g.ColCount(); ++c)
        if (w_->columnWidth(c) != g.ColWidth(c)) w_->setColumnWidth(c, g.ColWidth(c));
    if (all) {
      // Lowered so that a row height below the style's minimum can take effect.
      w_->verticalHeader()->setMinimumSectionSize(1);
      w_->verticalHeader()->setDefaultSectionSize(g.DefaultRowHeight());
    }
  }

 private:
  void Fill() {
    const StringGrid& g = grid();
    // Without a fixed row the header is hidden and model row 0 becomes table row 0. With one, 4
    // model rows give a header and 3 table rows.
    const bool heading = g.FixedRows() > 0 && g.RowCount() > 0;
    const int first = heading ? 1 : 0;
    if (w_->columnCount() != g.ColCount()) w_->setColumnCount(g.ColCount());
    const int rows = std::max(0, g.RowCount() - first);
    if (w_->rowCount() != rows) w_->setRowCount(rows);
    w_->horizontalHeader()->setVisible(heading);
    for (int c = 0; c < g.ColCount(); ++c) {
      if (heading) {
        QTableWidgetItem* h = w_->horizontalHeaderItem(c);
        // Items are made when first needed and then belong to the table, so later fills only
        // change their text.
        if (!h) w_->setHorizontalHeaderItem(c, h = new QTableWidgetItem());
        if (S(h->text()) != g.Cell(c, 0)) h->setText(Q(g.Cell(c, 0)));
      }
      for (int r = 0; r < rows; ++r) {
        QTableWidgetItem* it = w_->item(r, c);
        if (!it) w_->setItem(r, c, it = new QTableWidgetItem());
        const std::string& text = g.Cell(c, r + first);
        if (S(it->text()) != text) it->setText(Q(text));
      }
    }
  }

  QPointer<QTableWidget> w_;
};

// Rows of one height, as a list box's item height asks.
class FixedHeightDelegate : public QStyledItemDelegate {
 public:
  FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), h_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    QSize s = QStyledItemDelegate::sizeHint(o, i);
    // A height that is not positive leaves the style's own choice standing.
    if (h_ > 0) s.setHeight(h_);
    return s;
  }

 private:
  int h_;
};

class ListBinding : public Binding {
 public:
  ListBinding(QtBackend& be, ListBox& l, QWidget* parent)
      : Binding(be, l), w_(new QListWidget(parent)) {
    w_->setUniformItemSizes(true);
    // The view does not take ownership of a delegate, so it is made a child of the widget to be
    // deleted with it.
    w_->setItemDelegate(new FixedHeightDelegate(l.ItemHeight(), w_));
  }
  ~ListBinding() override { delete w_.data(); }
  QWidget* Widget() const override { return w_; }
  void Apply(Prop p) override {
    if (!w_) return;
    const ListBox& l = *static_cast<ListBox*>(control_);
    ApplyCommon(p, w_);
    if (p != Prop::All && p != Prop::Items) return;
    const auto& items = l.Items();
    // Covers a list that has grown by one at its end, without the rebuild that would lose the
    // selection and scroll position. An empty model list fails the test and falls through to
    // clear().
    if (static_cast<size_t>(w_->count()) + 1 == items.size()) {
      w_->addItem(Q(items.back()));
      return;
    }
    w_->clear();
    for (const std::string& s : items) w_->addItem(Q(s));
  }

 private:
  QPointer<QListWidget> w_;
};

class TreeBinding : public Binding {
 public:
  TreeBinding(QtBackend& be, TreeView& t, QWidget* parent)
      : Binding(be, t), w_(new QTreeWidget(parent)) {
    w_->setHeaderHidden(true);
    w_->setColumnCount(1);
  }
  ~TreeBinding() override { delete w_.data(); }
  QWidget* Widget() const override { return w_; }
  void Apply(Prop p) override {
    if (!w_) return;
    const TreeView& t = *static_cast<TreeView*>(control_);
    const bool all = p == Prop::All;
    ApplyCommon(p, w_);
    if (all) w_->setIndentation(t.Indent());
    if (all || p == Prop::Nodes) Fill(t);
    // Expansion follows Fill, as items must be in the tree to be expanded. Both sizes bound the
    // loop, so neither list is read past its end.
    if (all || p == Prop::Nodes || p == Prop::Expanded)
      for (size_t i = 0; i < items_.size() && i < t.Nodes().size(); ++i)
        items_[i]->setExpanded(t.Nodes()[i].expanded);
  }

 private:
  void Fill(const TreeView& t) {
    const auto& nodes = t.Nodes();
    // Items are kept while at most one node is new: going from 3 to 4 nodes adds one item, going
    // from 3 to 2 or to 5 rebuilds all.
    if (items_.size() > nodes.size() || items_.size() + 1 < nodes.size()) {
      w_->clear();
      items_.clear();
    }
    // Parents come before their children in the node list.
    for (size_t i = items_.size(); i < nodes.size(); ++i) {
      const int parent = nodes[i].parent;
      // A parent index that is negative or not yet built makes the node a top-level item;
      // otherwise the new item hangs itself under its parent.
      auto* item = parent >= 0 && static_cast<size_t>(parent) < items_.size()
                       ? new QTreeWidgetItem(items_[static_cast<size_t>(parent)])
                       : new QTreeWidgetItem(w_.data());
      item->setText(0, Q(nodes[i].text));
      items_.push_back(item);
    }
  }

  QPointer<QTreeWidget> w_;
  // Entry i is the item of node i. The tree owns the items, so this list must be emptied whenever
  // the tree is cleared.
  std::vector<QTreeWidgetItem*> items_;
};

class MemoBinding : public Binding {
 public:
  MemoBinding(QtBackend& be, Memo& m, QWidget* parent)
      : Binding(be, m), w_(new QPlainTextEdit(parent)) {
    w_->setReadOnly(true);
    w_->setLineWrapMode(QPlainTextEdit::NoWrap);
  }
  ~MemoBinding() override { delete w_.data(); }
  QWidget* Widget() const override { return w_; }
  void Apply(Prop p) override {
    if (!w_) return;
    const Memo& m = *static_cast<Memo*>(control_);
    ApplyCommon(p, w_);
    if (p != Prop::All && p != Prop::Lines) return;
    const auto& lines = m.Lines();
    // One line more than at the last update is appended; any other count sets the whole text anew.
    if (static_cast<size_t>(shown_) + 1 == lines.size()) {
      w_->appendPlainText(Q(lines.back()));
    } else {
      QStringList all;
      for (const std::string& l : lines) all << Q(l);
      w_->setPlainText(all.join('\n'));
    }
    shown_ = static_cast<int>(lines.size());
  }

 private:
  QPointer<QPlainTextEdit> w_;
  // The number of model lines at the last update. The widget cannot tell, because its empty
  // document already counts as one block.
  int shown_ = 0;
};

class MenuBinding : public Binding {
 public:
  MenuBinding(QtBackend& be, PopupMenu& m, QWidget* parent)
      : Binding(be, m), menu_(new QMenu(parent)) {}
  ~MenuBinding() override { delete menu_.data(); }
  QWidget* Widget() const override { return menu_; }
  QMenu* Menu() const { return menu_; }
  void Apply(Prop p) override {
    if (!menu_) return;
    PopupMenu& m = *static_cast<PopupMenu*>(control_);
    if (p != Prop::Popup && p != Prop::All) return;
    // The menu is filled anew at each popup, so it shows the items as they are then; clear()
    // deletes the actions the menu owns.
    menu_->clear();
    for (const MenuItem& item : m.items) {
      QAction* a = menu_->addAction(Q(item.caption));
      // Copied into the handler, so a click does not depend on the item list staying as it was
      // when the menu was built.
      const std::string name = item.name;
      QObject::connect(a, &QAction::triggered, menu_,
                       [&m, name] { Guarded([&] { m.ClickItem(name); }); });
    }
    // popup() returns at once, so the choice arrives later through the triggered signal.
    if (p == Prop::Popup) menu_->popup(QPoint(m.PopupX(), m.PopupY()));
  }

 private:
  QPointer<QMenu> menu_;
};

class TrayBinding : public Binding {
 public:
  TrayBinding(QtBackend& be, TrayIcon& t) : Binding(be, t), tray_(new QSystemTrayIcon()) {
    QObject::connect(tray_, &QSystemTrayIcon::activated, tray_,
                     [this](QSystemTrayIcon::ActivationReason why) {
                       TrayIcon& t = *static_cast<TrayIcon*>(control_);
                       // The signal carries no position, so the cursor's present one is used.
                       const QPoint at = QCursor::pos();
                       MouseButton b = MouseButton::Left;  // a click or a double click
                       if (why == QSystemTrayIcon::Context) b = MouseButton::Right;
                       if (why == QSystemTrayIcon::MiddleClick) b = MouseButton::Middle;
                       Guarded([&] { t.MouseDown(b, at.x(), at.y()); });
                     });
  }
  ~TrayBinding() override { delete tray_.data(); }
  // A QSystemTrayIcon is not a QWidget; TrayOf is the way to reach it.
  QWidget* Widget() const override { return nullptr; }
  QSystemTrayIcon* Tray() const { return tray_; }
  void Apply(Prop p) override {
    if (!tray_) return;
    const TrayIcon& t = *static_cast<TrayIcon*>(control_);
    const bool all = p == Prop::All;
    // Qt warns when a tray icon without a picture is shown, so the picture is set before the
    // visibility.
    if (all || p == Prop::Picture) tray_->setIcon(Picture(t.Picture()));
    if (all || p == Prop::Tip) tray_->setToolTip(PlainTip(t.Tip()));
    if (all || p == Prop::Visible) tray_->setVisible(t.Shown());
  }

 private:
  QPointer<QSystemTrayIcon> tray_;
};

void QtBackend::CreateWindow(Form& f) {
  // A form that has a binding is left as it is, so a second call does no harm.
  if (Find(&f)) return;
  auto binding = std::make_unique<FormBinding>(*this, f);
  FormBinding* fb = binding.get();
  // Entered in the map before Apply, so code that runs meanwhile finds the form bound and does not
  // bind it again.
  bindings_[&f] = std::move(binding);
  fb->Apply(Prop::All);
  f.SetHandleAllocated(true);
  // Comes last, so the form's resize handling finds its window and controls ready.
  Guarded([&] { f.Resized(); });
}

void QtBackend::BindControls(Form& f, QWidget* parent) {
  for (Control* c : f.Controls()) {
    // Only controls without a binding are handled, which lets this run again whenever a control is
    // added.
    if (Find(c)) continue;
    std::unique_ptr<Binding> b;
    if (auto* x = dynamic_cast<Label*>(c))
      b = std::make_unique<LabelBinding>(*this, *x, parent);
    else if (auto* x = dynamic_cast<Edit*>(c))
      b = std::make_unique<EditBinding>(*this, *x, parent);
    else if (auto* x = dynamic_cast<Button*>(c))
      b = std::make_unique<ButtonBinding>(*this, *x, parent);
    else if (auto* x = dynamic_cast<StringGrid*>(c))
      b = std::make_unique<GridBinding>(*this, *x, parent);
    else if (auto* x = dynamic_cast<ListBox*>(c))
      b = std::make_unique<ListBinding>(*this, *x, parent);
    else if (auto* x = dynamic_cast<TreeView*>(c))
      b = std::make_unique<TreeBinding>(*this, *x, parent);
    else if (auto* x = dynamic_cast<Memo*>(c))
      b = std::make_unique<MemoBinding>(*this, *x, parent);
    else if (auto* x = dynamic_cast<PopupMenu*>(c))
      b = std::make_unique<MenuBinding>(*this, *x, parent);
    else if (auto* x = dynamic_cast<TrayIcon*>(c))
      b = std::make_unique<TrayBinding>(*this, *x);
    if (!b) continue;  // a timer runs on the loop and needs no widget
    // The pointer is kept because the move empties b, and the binding must be in the map before
    // its first Apply.
    Binding* raw = b.get();
    bindings_[c] = std::move(b);
    raw->Apply(Prop::All);
  }
}

QtBackend* Running() {
  // Gives nullptr when a different backend is running.
  return dynamic_cast<QtBackend*>(&Application::Instance().GetBackend());
}

// Opening the X display ourselves first: the toolkit ends the process when it cannot.
bool CanOpenX(std::string* why) {
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  // A failed xcb_connect still returns an object, so the connection's error state is tested, and
  // the object is released in either case.
  const bool ok = c && !xcb_connection_has_error(c);
  if (c) xcb_disconnect(c);
  if (!ok && why) {
    const char* d = std::getenv("DISPLAY");
    *why = std::string("cannot open the display ") + (d ? d : "(none)");
  }
  return ok;
}

bool HasPlatformPlugin(const char* name) {
  const QDir dir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
  // For "wayland" the pattern is libqwayland*.so, so any one of several plugin variants is enough.
  return !dir.entryList({QString("libq%1*.so").arg(name)}, QDir::Files).isEmpty();
}

}  // namespace

std::unique_ptr<Backend> MakeQtBackend(int& argc, char** argv, std::string* why) {
  std::unique_ptr<QApplication> owned;
  if (!QCoreApplication::instance()) {
    // A platform chosen from outside is kept. Otherwise an X display is preferred to Wayland, and
    // a variable that is set but empty counts as missing; with neither, the choice is left to Qt.
    const char* forced = std::getenv("QT_QPA_PLATFORM");
    const std::string platform = forced ? forced : "";
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (platform.empty()) {
      if (display && *display) {
        if (!CanOpenX(why)) return nullptr;
        // QApplication reads this variable in its constructor, so it has to be set before that.
        qputenv("QT_QPA_PLATFORM", "xcb");
      } else if (wayland && *wayland) {
        if (!HasPlatformPlugin("wayland")) {
          if (why) *why = "no Wayland platform plugin is installed";
          return nullptr;
        }
        qputenv("QT_QPA_PLATFORM", "wayland");
      }
    } else if (platform.rfind("xcb", 0) == 0 && !CanOpenX(why)) {
      // The prefix test also catches a platform name with options after it, and CanOpenX has
      // filled in *why.
      return nullptr;
    }
    owned = std::make_unique<QApplication>(argc, argv);
  } else if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    // Widgets need a QApplication; a plain core or GUI application object cannot be replaced while
    // it exists, so the call fails.
    if (why) *why = "the running application object has no widgets";
    return nullptr;
  }
  QApplication::setQuitOnLastWindowClosed(false);  // windows hide; Terminate ends the loop
  QFont font = QApplication::font();               // the default sans, at 8 points
  font.setPointSize(8);
  QApplication::setFont(font);
  // Drawing the picture needs a pixmap, which Qt allows only once the application object exists.
  QApplication::setWindowIcon(Picture("idle"));
  return std::make_unique<QtBackend>(std::move(owned));
}

namespace qt {

QWidget* WidgetOf(const Control& c) {
  // Three things can lead to nullptr: another backend, a control without a binding, and a tray
  // icon, whose binding has no widget.
  QtBackend* be = Running();
  Binding* b = be ? be->Find(&c) : nullptr;
  return b ? b->Widget() : nullptr;
}

QLabel* EditLabelOf(const Edit& e) {
  QtBackend* be = Running();
  // The cast gives nullptr for a missing binding as well as for one of another kind, so one test
  // covers both.
  auto* b = be ? dynamic_cast<EditBinding*>(be->Find(&e)) : nullptr;
  return b ? b->LabelWidget() : nullptr;
}

QMenu* MenuOf(const PopupMenu& m) {
  QtBackend* be = Running();
  auto* b = be ? dynamic_cast<MenuBinding*>(be->Find(&m)) : nullptr;
  return b ? b->Menu() : nullptr;
}

QSystemTrayIcon* TrayOf(const TrayIcon& t) {
  QtBackend* be = Running();
  auto* b = be ? dynamic_cast<TrayBinding*>(be->Find(&t)) : nullptr;
  return b ? b->Tray() : nullptr;
}

}  // namespace qt
}  // namespace ui

#endif
