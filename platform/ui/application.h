#pragma once
// The message loop of the UI stand-in and the services the forms ask of the framework.
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace ui {

class Form;

enum class Cursor { Default, Arrow, HourGlass, SizeAll, HandPoint, UpArrow, SizeNWSE, Cross };

struct ScreenSize {
  int width = 1024;
  int height = 768;
};

// Renders forms and tray icons and runs the real event loop. The headless backend is the
// Application's own queue; the Qt backend binds each model to a widget.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string Name() const = 0;  // "headless", "qt"
  // Makes the window of a form (and its controls' widgets); the form is then HandleAllocated.
  virtual void CreateWindow(Form& f) = 0;
  virtual void DestroyWindow(Form& f) = 0;
  // Shows a modal message box centred on the screen (headless: writes it to the log).
  virtual void MessageBox(const std::string& text, const std::string& caption) = 0;
  virtual ScreenSize Screen() const = 0;
  virtual void SetCursor(Cursor c) = 0;
  // Runs the loop until Quit; Wake is called (from any thread) when a closure was posted.
  virtual void RunLoop() = 0;
  virtual void Quit() = 0;
  virtual void Wake() = 0;
  // Runs what the toolkit has waiting, without blocking.
  virtual void ProcessEvents() = 0;
};

class Application {
 public:
  // The process's one application object; created with the headless backend until Init.
  static Application& Instance();

  // Chooses the backend: Qt when a display is there (DISPLAY, WAYLAND_DISPLAY or
  // QT_QPA_PLATFORM is set) and the Qt backend is built, headless otherwise.
  void Init(int& argc, char** argv);
  // Uses `b` from now on (tests; Init).
  void SetBackend(std::unique_ptr<Backend> b);
  Backend& GetBackend();

  // Queues `fn` to run on the UI thread. Any thread; never blocks.
  void Post(std::function<void()> fn);
  // Runs every posted closure and due timer that is waiting, then returns.
  void ProcessMessages();
  // The message loop: until Terminate.
  void Run();
  void Terminate();
  bool Terminated() const;

  // Timers on the loop: `fn` runs every `ms` until StopTimer. Returns the timer's id.
  int StartTimer(int ms, std::function<void()> fn);
  void StopTimer(int id);
  // Headless tests: moves the loop's clock on by `ms` and runs what became due.
  void AdvanceClock(std::chrono::milliseconds ms);

  void MessageBox(const std::string& text, const std::string& caption = "");
  // The default error report for an exception that reached a handler: a message box with the
  // exception's text.
  void ShowException(const std::exception& e);
  ScreenSize Screen() const;
  void SetCursor(Cursor c);
  Cursor CurrentCursor() const;

  // The main form: the first form registered with SetMainForm. ShowMainForm false: Run does
  // not show it.
  void SetMainForm(Form* f);
  Form* MainForm() const;
  bool showMainForm = true;
  // Hides the application's own taskbar button.
  void HideTaskbarButton();
  // Where the headless backend writes message boxes (the app sets SaveErr); may be empty.
  void SetLogSink(std::function<void(const std::string&)> sink);

 private:
  Application();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui
