#!/usr/bin/env bash
# Installs what is missing, builds Korvath and runs every test: the suite itself, the suite
# again under ASan+UBSan and under ThreadSanitizer, the bounded fuzz runs, and the Windows build
# with its suite under wine (scripts/build-windows.sh, scripts/test-windows.sh). Each stage is a
# preset of CMakePresets.json (plain, asan, tsan, fuzz), so a single stage can be run by hand
# the same way: `cmake --preset tsan && cmake --build --preset tsan && ctest --preset tsan`.
# `scripts/test.sh --quick` runs the plain suite only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
quick=0
[ "${1:-}" = "--quick" ] && quick=1

# Configures, builds and tests one preset.
stage() {
  cmake --preset "$1" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
  cmake --build --preset "$1" -j"$jobs"
  ctest --preset "$1" -j"$jobs"
}

echo "== build and test (RelWithDebInfo)"
stage plain

[ "$quick" -eq 1 ] && exit 0

# The sanitizer presets leave out the Qt backend (an uninstrumented toolkit only adds noise) and
# the tests that need root-only network namespaces or run for minutes (label "slow").
for san in asan tsan; do
  echo "== build and test under $san"
  stage "$san"
done

echo "== fuzz (bounded)"
FUZZ_SECONDS=${FUZZ_SECONDS:-60} scripts/fuzz.sh

# The Windows build: cross-built with mingw-w64, its own suite under wine, then the Linux
# client test that drives that Korvath.exe under wine beside the Linux build.
echo "== Windows: cross build, the suite under wine, Korvath.exe driven from Linux"
JOBS="$jobs" scripts/build-windows.sh
scripts/test-windows.sh
ctest --preset plain -L windows
echo "== all test stages passed"
