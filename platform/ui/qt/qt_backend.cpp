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
  QObject::connect(timer_, &QTimer::timeout, dispatcher_, [this] { TimerFired(); });
}

QtBackend::~QtBackend() {
  ForgetAll();
  delete dispatcher_;
  app_.reset();
}

std::unique_ptr<ControlBinding> QtBackend::MakeFormBinding(Form& f) {
  return std::make_unique<FormBinding>(*this, f);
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

void QtBackend::RunToolkitLoop() {
  QEventLoop loop;
  loop_ = &loop;
  while (!Application::Instance().Terminated()) loop.exec();
  loop_ = nullptr;
}

void QtBackend::Quit() {
  // The loop is ours: ending it does not depend on any window agreeing to close. A message box
  // still open (also one shown before the loop ran) ends too, as if answered.
  if (OnUiThread()) {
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

void QtBackend::PostWake() {
  QMetaObject::invokeMethod(
      dispatcher_, [this] { WakeArrived(); }, Qt::QueuedConnection);
}

bool QtBackend::OnUiThread() const {
  return QThread::currentThread() == dispatcher_->thread();
}

void QtBackend::RunWaitingEvents() {
  QCoreApplication::processEvents();
}

void QtBackend::ArmTimer(int64_t ms) {
  timer_->start(static_cast<int>(ms));
}

void QtBackend::StopTimer() {
  timer_->stop();
}

void QtBackend::BindControls(Form& f, QWidget* parent) {
  BindNew(f, [&](Control& c) { return MakeControlBinding(*this, c, parent); });
  ApplyTabOrder(*this, f);
}

void QtBackend::PressDefault(Form& f) {
  if (Button* b = DefaultButton(f)) RunReported([b] { b->Click(); });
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
