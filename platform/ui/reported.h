#pragma once
// Runs a handler the way the message loop runs every handler: an exception that leaves it gets
// the default error report (Application::ShowException; "Unknown exception" for anything that is
// not a std::exception) and goes no further. UI thread; the loop, the headless backend and the
// desktop backend's widget events all report through it.
#include <exception>

#include "platform/ui/application.h"

namespace ui {

template <typename Fn>
void RunReported(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    Application::Instance().ShowException(e);
  } catch (...) {
    Application::Instance().MessageBox("Unknown exception", "", MessageKind::Error);
  }
}

}  // namespace ui
