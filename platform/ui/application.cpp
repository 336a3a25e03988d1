/*
 * Queues closures and timers for the UI thread and passes window, cursor and message box requests
 * to a replaceable backend. Work enters through Post, under postMutex, or through StartTimer, and
 * is run by ProcessMessages, which drains the closures before it looks for a due timer and again
 * after each one. Due times are compared with Impl::Now, which reads either the steady clock or a
 * virtual time that AdvanceClock moves. StartTimer, StopTimer and a switch of clock call
 * TimersChanged, so that the backend can ask TimeToNextTimer again. A separate logMutex guards the
 * log sink and the recorded boxes.
 */
#include "platform/ui/application.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "platform/sys/instance_files.h"
#include "platform/ui/controls.h"
#include "platform/ui/desktop_backend.h"
#include "platform/ui/reported.h"

namespace ui {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// The period ms is at least 1, as StartTimer stores it. The due time is a point on the clock in
// force, so UseRealClock has to shift it when it changes clocks.
struct TimerRec {
  int ms = 0;
  std::function<void()> fn;
  Clock::time_point due;
};

}  // namespace

struct Application::Impl {
  std::unique_ptr<Backend> backend = MakeHeadlessBackend();

  std::mutex postMutex;
  std::deque<std::function<void()>> posted;

  // Timers and the clock belong to the UI thread.
  std::map<int, TimerRec> timers;
  // Ids start at 1 because ProcessMessages uses 0 for "no due timer found".
  int nextTimerId = 1;
  bool realClock = false;
  Clock::time_point virtualNow = Clock::time_point{} + std::chrono::hours(1);

  std::atomic<bool> terminated{false};
  std::function<void(EndRequest, const std::string&)> endRequestHandler;
  Cursor cursor = Cursor::Default;
  Form* mainForm = nullptr;
  bool taskbarHidden = false;
  std::string title = "Korvath";
  ScreenSize screen;
  bool screenSet = false;

  mutable std::mutex logMutex;
  std::function<void(const std::string&)> logSink;
  std::vector<std::string> boxes;

  Clock::time_point Now() const { return realClock ? Clock::now() : virtualNow; }

  // At the process's end the toolkit's own globals may already be gone: the Qt backend (its
  // QApplication and windows) is left to the end of the process rather than torn down then.
  ~Impl() {
    // release() gives the pointer up without running the backend's destructor; a backend without
    // this capability is destroyed along with Impl.
    if (backend && backend->Supports(Capability::KeptToTheEnd)) LeftToTheEnd() = backend.release();
  }
  // Still reachable from here: not a leak.
  static Backend*& LeftToTheEnd() {
    static Backend* kept = nullptr;
    return kept;
  }
};

Application& Application::Instance() {
  static Application app;
  return app;
}

Application::Application() : impl_(std::make_unique<Impl>()) {}

void Application::Init(int& argc, char** argv) {
  // The title comes first because the fallback message below prints it.
  if (argc > 0 && argv && argv[0]) {
    std::string name = platform::sys::ApplicationTitle(argv[0]);
    if (!name.empty()) impl_->title = std::move(name);
  }
  UseRealClock(true);
  if (DesktopWanted()) {
    std::string why;
    if (std::unique_ptr<Backend> desktop = MakeDesktopBackend(argc, argv, &why)) {
      SetBackend(std::move(desktop));
      return;
    }
    std::fprintf(stderr, "%s: %s; running without a window\n", impl_->title.c_str(), why.c_str());
  }
  SetBackend(MakeHeadlessBackend());
}

void Application::SetBackend(std::unique_ptr<Backend> b) {
  // GetBackend and the other methods dereference the pointer unchecked, so null is replaced by the
  // headless backend.
  if (!b) b = MakeHeadlessBackend();
  impl_->backend = std::move(b);
  // The new backend has seen none of the earlier requests: the hidden taskbar button is asked for
  // again, and timers already running need their wake-up armed.
  if (impl_->taskbarHidden) impl_->backend->HideTaskbarButton();
  impl_->backend->TimersChanged();
}

Backend& Application::GetBackend() {
  return *impl_->backend;
}

void Application::Post(std::function<void()> fn) {
  // An empty function is dropped here, since calling one would throw std::bad_function_call.
  if (!fn) return;
  {
    std::lock_guard<std::mutex> lock(impl_->postMutex);
    impl_->posted.push_back(std::move(fn));
  }
  // Called after the lock is released, so a backend that drains the queue at once can take
  // postMutex.
  impl_->backend->Wake();
}

bool Application::PostWindowMessage(Form& f, unsigned msg, uint32_t w, int32_t l) {
  return impl_->backend->PostWindowMessage(f, msg, w, l);
}

void Application::ProcessMessages() {
  impl_->backend->ProcessEvents();
  // Takes one closure per lock. The closure then runs with postMutex free and may itself call Post
  // or ProcessMessages.
  auto takePosted = [&](std::function<void()>& out) {
    std::lock_guard<std::mutex> lock(impl_->postMutex);
    if (impl_->posted.empty()) return false;
    out = std::move(impl_->posted.front());
    impl_->posted.pop_front();
    return true;
  };
  auto runPosted = [&] {
    std::function<void()> fn;
    while (takePosted(fn)) {
      RunReported(fn);
      // Destroys the closure's captures here, outside the lock. Otherwise the next takePosted
      // would destroy them while it holds postMutex, and a destructor that posts would deadlock.
      fn = nullptr;
    }
  };
  runPosted();
  // Each due timer once, in the order they fell due; closures posted meanwhile go first.
  std::vector<int> fired;
  // With the time at 50 and timers due at 30 and 20, the first pass picks 20, the second 30, and
  // the third finds neither because both ids are in fired. Without that list, a short timer with a
  // slow handler could fall due again on each pass and keep the loop from ending.
  for (;;) {
    const Clock::time_point now = impl_->Now();
    int id = 0;
    Clock::time_point best = Clock::time_point::max();
    for (const auto& [tid, t] : impl_->timers) {
      // The strict comparison leaves a tie to the lower id, as the map is ordered by id.
      if (t.due <= now && t.due < best &&
          std::find(fired.begin(), fired.end(), tid) == fired.end()) {
        best = t.due;
        id = tid;
      }
    }
    if (!id) break;
    fired.push_back(id);
    TimerRec& t = impl_->timers[id];
    // Re-armed from now, not from the old due time: a 100 ms timer found 350 ms late runs once and
    // is next due 100 ms from now. This happens before the handler runs, so a nested
    // ProcessMessages does not start it again at once, and because the handler may erase the entry
    // t refers to.
    t.due = now + milliseconds(t.ms);
    std::function<void()> fn = t.fn;  // the handler may stop its own timer
    RunReported(fn);
    runPosted();
  }
  // Firing moved the due times, so the backend's wake-up has to be armed afresh.
  if (!fired.empty()) impl_->backend->TimersChanged();
}

void Application::Run() {
  if (Terminated()) return;
  if (showMainForm && impl_->mainForm) {
    CreateForm(*impl_->mainForm);
    impl_->mainForm->Show();
  }
  impl_->backend->RunLoop();
}

void Application::Terminate() {
  // Set before Quit, so a loop that ends can already see it. If no loop runs yet, the flag is what
  // makes a later Run return at once.
  impl_->terminated = true;
  impl_->backend->Quit();
}

void Application::SetEndRequestHandler(
    std::function<void(EndRequest when, const std::string& why)> handler) {
  impl_->endRequestHandler = std::move(handler);
}

void Application::RequestEnd(EndRequest when, const std::string& why) {
  if (!impl_->endRequestHandler) {
    Terminate();
    return;
  }
  const auto handler = impl_->endRequestHandler;  // the handler may replace itself
  handler(when, why);
}

bool Application::Terminated() const {
  return impl_->terminated;
}

void Application::ClearTerminated() {
  impl_->terminated = false;
}

void Application::CreateForm(Form& f) {
  if (f.HandleAllocated()) return;
  impl_->backend->CreateWindow(f);
}

int Application::StartTimer(int ms, std::function<void()> fn) {
  const int id = impl_->nextTimerId++;
  TimerRec t;
  // With a period of 0 a timer would be due again at the same moment, and the loop in AdvanceClock
  // would never get past it.
  t.ms = std::max(1, ms);
  t.fn = std::move(fn);
  t.due = impl_->Now() + milliseconds(t.ms);
  impl_->timers.emplace(id, std::move(t));
  impl_->backend->TimersChanged();
  return id;
}

void Application::StopTimer(int id) {
  if (impl_->timers.erase(id)) impl_->backend->TimersChanged();
}

void Application::AdvanceClock(milliseconds ms) {
  if (ms.count() < 0) return;
  const Clock::time_point target = impl_->Now() + ms;
  // Step to each due time on the way, so every tick the idle loop would have delivered fires.
  // Each step moves the clock by at least a millisecond: firing re-arms a timer past now.
  for (;;) {
    // For a 100 ms timer started at 0 and an advance of 250 ms, the clock steps to 100 and 200,
    // firing at each. The next due time, 300, lies past the target, so the loop ends and the clock
    // is set to 250. With no timers, next stays at max and the loop ends on its first pass.
    ProcessMessages();
    if (impl_->realClock) return;  // the real clock cannot be moved
    Clock::time_point next = Clock::time_point::max();
    for (const auto& entry : impl_->timers) next = std::min(next, entry.second.due);
    if (next > target) break;
    impl_->virtualNow = std::max(impl_->virtualNow, next);
  }
  // A handler may have called AdvanceClock itself and gone past target; max keeps the clock from
  // running backwards.
  impl_->virtualNow = std::max(impl_->virtualNow, target);
  ProcessMessages();
}

Clock::time_point Application::Now() const {
  return impl_->Now();
}

void Application::UseRealClock(bool real) {
  if (impl_->realClock == real) return;
  // The two clocks have unrelated values, so the time is read on both sides of the switch. A timer
  // due 40 ms after from becomes due 40 ms after to.
  const Clock::time_point from = impl_->Now();
  impl_->realClock = real;
  const Clock::time_point to = impl_->Now();
  // Timers keep the time they still had to run.
  for (auto& entry : impl_->timers) entry.second.due = to + (entry.second.due - from);
  impl_->backend->TimersChanged();
}

std::optional<milliseconds> Application::TimeToNextTimer() const {
  if (impl_->timers.empty()) return std::nullopt;
  Clock::time_point next = Clock::time_point::max();
  for (const auto& entry : impl_->timers) next = std::min(next, entry.second.due);
  const Clock::time_point now = impl_->Now();
  if (!impl_->realClock) {
    // On the virtual clock nothing falls due by waiting.
    if (next > now) return std::nullopt;
    return milliseconds(0);
  }
  // An overdue timer gives zero, not a negative wait.
  if (next <= now) return milliseconds(0);
  // Rounded up, so the wake-up never comes just before the timer is due.
  return std::chrono::ceil<milliseconds>(next - now);
}

void Application::MessageBox(const std::string& text, const std::string& caption,
                             MessageKind kind) {
  const std::string& shownCaption = caption.empty() ? impl_->title : caption;
  if (impl_->backend->RecordsMessageBoxes()) {
    {
      std::lock_guard<std::mutex> lock(impl_->logMutex);
      impl_->boxes.push_back(text);
    }
    // Log locks logMutex itself, and the mutex is not recursive, so the block above must have
    // ended first.
    Log("MessageBox: " + shownCaption + ": " + text);
    return;
  }
  impl_->backend->MessageBox(text, shownCaption, kind);
}

std::vector<std::string> Application::MessageBoxesShown() const {
  std::lock_guard<std::mutex> lock(impl_->logMutex);
  return impl_->boxes;
}

void Application::ClearMessageBoxes() {
  std::lock_guard<std::mutex> lock(impl_->logMutex);
  impl_->boxes.clear();
}

void Application::ShowException(const std::exception& e) {
  MessageBox(e.what(), "", MessageKind::Error);
}

ScreenSize Application::Screen() const {
  // A size given to SetScreenSize wins even over a desktop backend's measured one. Without a
  // desktop the stored size is returned, set or default.
  if (impl_->screenSet || !impl_->backend->Supports(Capability::Desktop)) return impl_->screen;
  return impl_->backend->Screen();
}

void Application::SetScreenSize(ScreenSize s) {
  impl_->screen = s;
  impl_->screenSet = true;
}

void Application::SetCursor(Cursor c) {
  impl_->cursor = c;
  impl_->backend->SetCursor(c);
}

Cursor Application::CurrentCursor() const {
  return impl_->cursor;
}

void Application::SetMainForm(Form* f) {
  // The first form stays until null clears it; a second one is ignored meanwhile. The pointer is
  // not owned and Run dereferences it, so it must be cleared before the form is destroyed.
  if (!f) {
    impl_->mainForm = nullptr;
  } else if (!impl_->mainForm) {
    impl_->mainForm = f;
  }
}

Form* Application::MainForm() const {
  return impl_->mainForm;
}

void Application::HideTaskbarButton() {
  impl_->taskbarHidden = true;
  impl_->backend->HideTaskbarButton();
}

bool Application::TaskbarButtonHidden() const {
  return impl_->taskbarHidden;
}

const std::string& Application::Title() const {
  return impl_->title;
}

void Application::SetTitle(std::string t) {
  impl_->title = std::move(t);
}

void Application::SetLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(impl_->logMutex);
  impl_->logSink = std::move(sink);
}

void Application::Log(const std::string& line) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> lock(impl_->logMutex);
    sink = impl_->logSink;
  }
  // Runs a copy with the lock released, so the sink may call Log or SetLogSink without deadlock.
  if (sink) sink(line);
}

void Application::Reset() {
  impl_->backend = MakeHeadlessBackend();
  {
    std::lock_guard<std::mutex> lock(impl_->postMutex);
    impl_->posted.clear();
  }
  // nextTimerId keeps counting, so a late StopTimer with an id from before the reset cannot hit a
  // new timer. With no timers left there are no due times to shift, and realClock can be set
  // directly.
  impl_->timers.clear();
  impl_->realClock = false;
  impl_->terminated = false;
  impl_->endRequestHandler = nullptr;
  impl_->cursor = Cursor::Default;
  impl_->mainForm = nullptr;
  impl_->taskbarHidden = false;
  impl_->screen = ScreenSize{};
  impl_->screenSet = false;
  showMainForm = true;
  std::lock_guard<std::mutex> lock(impl_->logMutex);
  impl_->logSink = nullptr;
  impl_->boxes.clear();
}

}  // namespace ui
