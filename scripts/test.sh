#!/usr/bin/env bash
# Installs what is missing, builds Korvath and runs every test: the suite itself, the suite
# again under ASan+UBSan and under ThreadSanitizer, and the bounded fuzz runs.
# `scripts/test.sh --quick` runs the plain suite only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
quick=0
[ "${1:-}" = "--quick" ] && quick=1

echo "== build and test (RelWithDebInfo)"
scripts/build.sh build
(cd build && ctest -j"$jobs" --output-on-failure --timeout 900)

[ "$quick" -eq 1 ] && exit 0

# The sanitizer runs leave out the Qt backend (an uninstrumented toolkit only adds noise) and
# the tests that need root-only network namespaces or run for minutes (label "slow").
for san in asan tsan; do
  echo "== build and test under $san"
  scripts/build.sh "build-$san" -DKORVATH_SANITIZE="$san" -DKORVATH_WITH_QT=OFF
  (cd "build-$san" &&
     ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/../scripts/tsan.supp" \
     ctest -j"$jobs" --output-on-failure --timeout 900 -LE slow)
done

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz (bounded)"
  FUZZ_SECONDS=${FUZZ_SECONDS:-60} scripts/fuzz.sh
fi
echo "== all test stages passed"
