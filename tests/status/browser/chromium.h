#pragma once
// What the status page's browser tests share: the headless Chromium they run and how long it
// may take.
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace browsertest {

inline constexpr const char* kChromium = "/usr/bin/chromium";
inline constexpr std::chrono::milliseconds kBrowserDeadline{90000};

inline bool ChromiumInstalled() {
  return ::access(kChromium, X_OK) == 0;
}

// The browser's arguments: headless, no network of its own, a fresh profile in `profile`; the
// sandbox needs an unprivileged user, so it is switched off only when running as root. The
// caller adds what the run is for (the page, a picture, a DevTools pipe).
inline std::vector<std::string> ChromiumArgs(const std::string& profile) {
  std::vector<std::string> args = {kChromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile};
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  return args;
}

}  // namespace browsertest
