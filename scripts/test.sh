#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds Korvath and runs every test: the suite
# itself, clang-tidy's checks, the suite again under ASan+UBSan and under ThreadSanitizer, the
# bounded fuzz runs, and the Windows build with its release files and its suite under wine
# (scripts/build-windows.sh, scripts/package-windows.sh, scripts/test-windows.sh). Each stage is a
# preset of CMakePresets.json (plain, asan, tsan, fuzz), so a single stage can be run by hand
# the same way: `cmake --preset tsan && cmake --build --preset tsan && ctest --preset tsan`.
# `scripts/test.sh --quick` checks the formatting and runs the plain suite only. Under CI=true
# (.ci/run) a test that misses a tool, a package or a privilege fails instead of skipping.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)
quick=0
[ "${1:-}" = "--quick" ] && quick=1

# Configures, builds and tests one preset; further arguments go to ctest.
stage() {
  local preset=$1
  shift
  cmake --preset "$preset" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs" "$@"
}

# The checks that need no build come first, so that a badly formatted file fails within seconds.
echo "== format (clang-format)"
scripts/check-format.sh

# The tests labelled "windows" drive the Windows build, which the last stage makes: they run
# there only, for under CI=true a test that misses what it needs fails (tests/support/missing.h).
echo "== build and test (RelWithDebInfo)"
if [ "$quick" -eq 1 ]; then stage plain; else stage plain -LE windows; fi

[ "$quick" -eq 1 ] && exit 0

# clang-tidy's bugprone and concurrency checks (.clang-tidy) over every source the Linux build
# compiles, early so that a finding fails before the long stages.
echo "== clang-tidy"
scripts/check-tidy.sh

# The lock annotations: the cores whose locks are annotated, built with clang's -Wthread-safety
# and -Werror, so that a wrong access to the client table fails here (no tests: a build only).
echo "== lock annotations (clang -Wthread-safety)"
cmake --preset clang >/dev/null
cmake --build --preset clang -j"$jobs"

# The sanitizer presets leave out the Qt backend (an uninstrumented toolkit only adds noise) and
# the tests that need root-only network namespaces or run for minutes (label "slow"), and leave
# the tests of the Windows build (label "windows") to the Windows stage.
for san in asan tsan; do
  echo "== build and test under $san"
  stage "$san"
done

echo "== fuzz (bounded)"
FUZZ_SECONDS=${FUZZ_SECONDS:-60} scripts/fuzz.sh

# The Windows build: cross-built with mingw-w64 and packed (the zip and the installer), its own
# suite under wine, then the Linux-side tests that drive that Korvath.exe and its installer
# under wine (beside the Linux build; its orderly end; install, upgrade and uninstall).
echo "== Windows: cross build and release files, the suite under wine, Korvath.exe driven from Linux"
JOBS="$jobs" scripts/build-windows.sh
JOBS="$jobs" scripts/package-windows.sh
scripts/test-windows.sh
ctest --preset plain -L windows
echo "== all test stages passed"
