#include "platform/ui/qt/qt_backend.h"

#include <QCursor>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <algorithm>

#include "platform/ui/qt/control_bindings.h"
#include "platform/ui/qt/convert.h"
#include "platform/ui/qt/focus_order.h"
#include "platform/ui/qt/form_binding.h"

namespace ui::qt {

namespace {

// The longest wait the wake-up timer is armed for; it is re-armed when a timer changes.
constexpr int64_t kLongestWaitMs = int64_t{24} * 3600 * 1000;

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
    case Cursor::Default:
    case Cursor::Arrow:
      break;
  }
  return Qt::ArrowCursor;
}

QMessageBox::Icon IconFor(MessageKind k) {
  switch (k) {
    case MessageKind::Error:
      return QMessageBox::Critical;
    case MessageKind::Warning:
      return QMessageBox::Warning;
    case MessageKind::Information:
      break;
  }
  return QMessageBox::Information;
}

}  // namespace

QtBackend::QtBackend(std::unique_ptr<QApplication> owned)
    : app_(std::move(owned)), scale_(LayoutScale::ForFont(QApplication::font())) {
  dispatcher_ = new QObject();
  timer_ = new QTimer(dispatcher_);
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);  // a coarse timer may come early
  QObject::connect(timer_, &QTimer::timeout, dispatcher_, [this] {
    Dispatch();
    TimersChanged();
  });
}

QtBackend::~QtBackend() {
  bindings_.ForgetAll();
  delete dispatcher_;
  app_.reset();
}

void QtBackend::CreateWindow(Form& f) {
  if (Find(&f)) return;
  bindings_.Add(f, std::make_unique<FormBinding>(*this, f))->Apply(Prop::All);
  f.SetHandleAllocated(true);
  RunReported([&] { f.Resized(); });
}

void QtBackend::DestroyWindow(Form& f) {
  for (Control* c : f.Controls()) Forget(c);
  Forget(&f);
  f.SetHandleAllocated(false);
}

bool QtBackend::RecordsMessageBoxes() const {
  return QGuiApplication::platformName() == "offscreen";
}

void QtBackend::MessageBox(const std::string& text, const std::string& caption, MessageKind kind) {
  if (RecordsMessageBoxes()) return;  // exec() there would never return
  QMessageBox box(IconFor(kind), Q(caption), Q(text), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);  // over the main window, which stays on top
  box.adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen())
    box.move(screen->geometry().center() - box.rect().center());
  // The window the user was typing into gets the keyboard back once the box is answered.
  const QPointer<QWidget> before = QApplication::activeWindow();
  boxes_.push_back(&box);
  box.exec();
  boxes_.erase(std::find(boxes_.begin(), boxes_.end(), &box));
  if (before && before->isVisible() && !before->isMinimized()) {
    before->raise();
    before->activateWindow();
  }
}

ScreenSize QtBackend::Screen() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return ScreenSize{};
  const QRect g = screen->geometry();  // the whole screen, not its work area
  return ScreenSize{scale_.ToDesign(g.width()), scale_.ToDesign(g.height())};
}

void QtBackend::SetCursor(Cursor c) {
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
  if (c != Cursor::Default) QGuiApplication::setOverrideCursor(QCursor(ShapeFor(c)));
}

void QtBackend::RunLoop() {
  QEventLoop loop;
  loop_ = &loop;
  TimersChanged();
  Wake();  // what was posted before the loop
  while (!Application::Instance().Terminated()) loop.exec();
  loop_ = nullptr;
}

void QtBackend::Quit() {
  // The loop is ours: ending it does not depend on any window agreeing to close. A message box
  // still open (also one shown before the loop ran) ends too, as if answered.
  if (QThread::currentThread() == dispatcher_->thread()) {
    if (loop_) loop_->exit();
    for (QMessageBox* box : boxes_) box->done(QMessageBox::Ok);
  }
  QMetaObject::invokeMethod(
      dispatcher_,
      [this] {
        if (loop_) loop_->exit();
      },
      Qt::QueuedConnection);
}

void QtBackend::Wake() {
  if (wakePending_.exchange(true)) return;
  QMetaObject::invokeMethod(
      dispatcher_,
      [this] {
        wakePending_ = false;
        Dispatch();
      },
      Qt::QueuedConnection);
}

// Run from a handler, ProcessMessages lets the toolkit's waiting events through too; run by the
// loop's own wake-up it does not, so wake-ups cannot nest without bound.
void QtBackend::ProcessEvents() {
  if (dispatching_ == 0 && QThread::currentThread() == dispatcher_->thread())
    QCoreApplication::processEvents();
}

void QtBackend::TimersChanged() {
  const std::optional<std::chrono::milliseconds> next = Application::Instance().TimeToNextTimer();
  if (!next) {
    timer_->stop();
    return;
  }
  timer_->start(static_cast<int>(std::min<int64_t>(next->count(), kLongestWaitMs)));
}

void QtBackend::Dispatch() {
  ++dispatching_;
  Application::Instance().ProcessMessages();
  --dispatching_;
}

Binding* QtBackend::Find(const Control* c) const {
  return bindings_.Find(c);
}

void QtBackend::Forget(Control* c) {
  bindings_.Forget(c);
}

void QtBackend::BindControls(Form& f, QWidget* parent) {
  bindings_.BindNew(f, [&](Control& c) { return MakeControlBinding(*this, c, parent); });
  ApplyTabOrder(*this, f);
}

void QtBackend::PressDefault(Form& f) {
  for (Control* c : f.Controls())
    if (auto* b = dynamic_cast<Button*>(c); b && b->IsDefault() && b->Enabled() && b->Visible()) {
      RunReported([b] { b->Click(); });
      return;
    }
}

void QtBackend::WatchTray() {
  tray_.Start(dispatcher_, [this](bool present) {
    if (!present)
      Application::Instance().Log(
          "No notification area on this desktop: the main window keeps its taskbar button and "
          "its close box minimises it");
    if (Form* main = Application::Instance().MainForm())
      if (auto* b = dynamic_cast<FormBinding*>(Find(main))) b->TrayPresenceChanged();
  });
}

QtBackend* Running() {
  return dynamic_cast<QtBackend*>(&Application::Instance().GetBackend());
}

}  // namespace ui::qt
