#pragma once
// A test that cannot run because the machine lacks something it needs (a tool, a package, a
// privilege, a display) says what is missing with KORVATH_SKIP_MISSING. On a developer's
// machine the test is skipped. Under CI=true it fails instead, naming what is missing, so that a
// CI machine without Samba, wine or root cannot lose those tests unnoticed:
//
//   if (::geteuid() != 0) KORVATH_SKIP_MISSING("root, to make network namespaces");
//   if (!ChromiumInstalled()) KORVATH_SKIP_MISSING("chromium at " << kChromium);
//
// The argument is streamed, so `<<` may join its parts. Like GTEST_SKIP and GTEST_FAIL it
// returns from the function it is in (a test body or SetUp). A skip for a reason of the test's
// own (what the system under test cannot do there) stays a plain GTEST_SKIP, and is listed in
// CONTRIBUTING.md.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace testsupport {

// True when the environment says this is a CI run (CI=true, as .ci/run sets it).
inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace testsupport

// `what` stays bare so that its `<<` parts join the message.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KORVATH_SKIP_MISSING(what)                                                   \
  do {                                                                               \
    if (::testsupport::UnderCi()) GTEST_FAIL() << "missing under CI=true: " << what; \
    GTEST_SKIP() << "missing: " << what;                                             \
  } while (false)
// NOLINTEND(bugprone-macro-parentheses)
