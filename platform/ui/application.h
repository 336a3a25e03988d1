#pragma once
// The message loop of the UI model layer and the services the forms ask of the framework.
//
// One Application per process (Instance). The UI thread owns it: every call except Post is made
// there. Other threads hand work over with Post, which never blocks. The loop runs posted
// closures first, in the order they were posted (per posting thread), and due timers only when
// no posted closure waits, as the platform delivers its timer messages. An exception that leaves
// a posted closure or a timer handler is shown by ShowException and the loop goes on.
//
// Backends: until Init the application runs on the headless backend with a virtual clock that
// only AdvanceClock moves, so form tests drive time deterministically. Init picks the Qt backend
// when a display is there, else headless on the real clock. Headless, a message box is written
// to the log sink as "MessageBox: <caption>: <text>" and recorded (MessageBoxesShown); it never
// blocks. On Qt's "offscreen" platform message boxes are handled the same way.
//
// Form tests: call Reset() in SetUp and TearDown; drain the queue with ProcessMessages; move time
// with AdvanceClock (a form's 100 ms timer fires after AdvanceClock(100ms), never by itself);
// read MessageBoxesShown() for the message boxes and the default error reports; a popup menu
// records where it opened (PopupMenu::PopupCount, PopupX, PopupY) and ClickItem chooses an item.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class Form;

enum class Cursor { Default, Arrow, HourGlass, SizeAll, HandPoint, UpArrow, SizeNWSE, Cross };

// What a message box tells: its kind chooses the icon it shows.
enum class MessageKind { Information, Warning, Error };

// How soon the process may be ended once the system has asked it to end.
enum class EndRequest {
  Soon,  // the loop may run on to its end (taskkill's close, a signal)
  Now,   // the process may be ended as soon as the request returns (the session ends)
};

// What a backend can do that the application and the program ask about (Backend::Supports).
enum class Capability {
  // Shows windows and message boxes on a desktop, whose screen it measures (Qt, Win32); without
  // it the process runs headless and tells the operator on stderr.
  Desktop,
  // The toolkit's own globals may be gone before the application object at the process's end
  // (Qt): the backend, its windows with it, is left to the end of the process, never torn down.
  KeptToTheEnd,
};

struct ScreenSize {
  int width = 1024;
  int height = 768;
};

// Renders forms and tray icons and runs the real event loop. The headless backend is the
// Application's own queue; the Qt backend binds each model to a widget.
class Backend {
 public:
  virtual ~Backend() = default;
  // For messages and tests ("headless", "qt", "win32"); what the backend can do is Supports'.
  virtual std::string Name() const = 0;
  virtual bool Supports(Capability c) const = 0;
  // Makes the window of a form (and its controls' widgets); the form is then HandleAllocated.
  virtual void CreateWindow(Form& f) = 0;
  virtual void DestroyWindow(Form& f) = 0;
  // Shows a modal message box centred on the screen, with the icon of its kind, in front of
  // every window of the application (headless: the caller records it). Once it is answered, the
  // window that was active before it is active again.
  virtual void MessageBox(const std::string& text, const std::string& caption,
                          MessageKind kind) = 0;
  virtual ScreenSize Screen() const = 0;
  virtual void SetCursor(Cursor c) = 0;
  // Runs the loop until Quit; Wake is called (from any thread) when a closure was posted.
  virtual void RunLoop() = 0;
  virtual void Quit() = 0;
  virtual void Wake() = 0;
  // Runs what the toolkit has waiting, without blocking.
  virtual void ProcessEvents() = 0;
  // The application's timers changed (one started or stopped): re-arm the wake-up for the
  // next due timer (Application::TimeToNextTimer).
  virtual void TimersChanged() {}
  // The application's taskbar button goes: no window of the process shows one.
  virtual void HideTaskbarButton() {}
  // True when message boxes are recorded and logged instead of shown (headless, offscreen).
  virtual bool RecordsMessageBoxes() const { return true; }
  // Posts the window message `msg` with (w, l) to the form's window where the platform has
  // window messages (Win32), whose window procedure hands it to Form::OnMessage. False when
  // nothing was posted (no such platform, or the form has no window): the caller delivers it
  // its own way. Any thread; never blocks.
  virtual bool PostWindowMessage(Form& f, unsigned msg, uint32_t w, int32_t l) {
    (void)f, (void)msg, (void)w, (void)l;
    return false;
  }
};

// The headless backend: no toolkit; its loop waits on a condition variable for posts and, on
// the real clock, for the next due timer.
std::unique_ptr<Backend> MakeHeadlessBackend();

class Application {
 public:
  // The process's one application object; created with the headless backend until Init.
  static Application& Instance();

  // Chooses the backend: the desktop one the build has when it is wanted (Qt when a display is
  // there: DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set; Win32 always), headless
  // otherwise; a desktop that cannot be opened falls back to headless with a line on stderr.
  // Switches to the real clock.
  // argc and argv must live as long as the process (main's own). Once, before any window.
  void Init(int& argc, char** argv);
  // Uses `b` from now on (tests; Init).
  void SetBackend(std::unique_ptr<Backend> b);
  Backend& GetBackend();

  // Queues `fn` to run on the UI thread. Any thread; never blocks.
  void Post(std::function<void()> fn);
  // Posts a window message to the form's window (Backend::PostWindowMessage); false when the
  // backend has no window messages or the form no window. Any thread; never blocks.
  bool PostWindowMessage(Form& f, unsigned msg, uint32_t w, int32_t l);
  // Runs every posted closure and due timer that is waiting, then returns: closures until none
  // waits (also those posted meanwhile), then each due timer once, after which closures the
  // timers posted run too. Re-entrant: a handler may call it.
  void ProcessMessages();
  // The message loop: shows the main form (unless showMainForm is false), then runs until
  // Terminate. Returns at once when Terminate was already called.
  void Run();
  // Ends Run for sure, whatever a window answers to its close, and ends a message box that is
  // open (also one shown before Run); stays true afterwards (tests: Reset). UI thread.
  void Terminate();
  bool Terminated() const;
  // The system asks the program to end (on Windows taskkill's close or the end of the session,
  // handed on by the backend; the app's signals). The handler the app set runs with `when` and
  // a text that says who asked; without one the loop terminates. With EndRequest::Now the
  // handler finishes what must not be lost before it returns. UI thread.
  void SetEndRequestHandler(std::function<void(EndRequest when, const std::string& why)> handler);
  void RequestEnd(EndRequest when, const std::string& why);
  // Tests: lets Run run again after a Terminate, keeping everything else.
  void ClearTerminated();

  // Makes the form's window and widgets (Backend::CreateWindow, which also fires OnResize at
  // the form's size). Call it once the controls exist; again does nothing.
  void CreateForm(Form& f);

  // Timers on the loop: `fn` runs every `ms` until StopTimer. Returns the timer's id.
  int StartTimer(int ms, std::function<void()> fn);
  void StopTimer(int id);
  // Headless tests: moves the loop's clock on by `ms`, stepping through every due time on the
  // way and running what became due at each (a 100 ms timer fires 3 times in 300 ms).
  void AdvanceClock(std::chrono::milliseconds ms);
  // The clock timers run on: virtual until Init (moved by AdvanceClock only), or real.
  std::chrono::steady_clock::time_point Now() const;
  void UseRealClock(bool real);
  // For backends: the time until the next timer is due (zero when one is due), none when no
  // timer runs.
  std::optional<std::chrono::milliseconds> TimeToNextTimer() const;

  // A modal message box with an OK button, centred on the screen. An empty caption shows the
  // application's title. Headless and offscreen it is recorded and logged whatever its kind.
  void MessageBox(const std::string& text, const std::string& caption = "",
                  MessageKind kind = MessageKind::Information);
  // The texts of the message boxes recorded so far, oldest first (headless and offscreen).
  std::vector<std::string> MessageBoxesShown() const;
  void ClearMessageBoxes();
  // The default error report for an exception that reached a handler: an error message box
  // with the exception's text.
  void ShowException(const std::exception& e);
  ScreenSize Screen() const;
  // Headless: the screen size Screen reports (default 1024 x 768).
  void SetScreenSize(ScreenSize s);
  void SetCursor(Cursor c);
  Cursor CurrentCursor() const;

  // The main form: the first form registered with SetMainForm. ShowMainForm false: Run does
  // not show it.
  void SetMainForm(Form* f);
  Form* MainForm() const;
  bool showMainForm = true;
  // Hides the application's own taskbar button: no window of the process shows one.
  void HideTaskbarButton();
  bool TaskbarButtonHidden() const;
  // The application's title: the executable's name up to its first dot, every letter after the
  // first in lower case (set by Init from argv[0]; "Korvath" until then).
  const std::string& Title() const;
  void SetTitle(std::string t);
  // Where the headless backend writes message boxes (the app sets SaveErr); may be empty.
  void SetLogSink(std::function<void(const std::string&)> sink);
  // Writes a line to the log sink, if there is one.
  void Log(const std::string& line);

  // Tests: back to the state of a fresh process: the headless backend on the virtual clock, no
  // posted closures, no timers, not terminated, no end request handler, no main form, no
  // recorded message boxes, the default cursor and screen, no log sink.
  void Reset();

 private:
  Application();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui
