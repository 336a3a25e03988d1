#!/usr/bin/env bash
# Installs what building and running need when it is missing (scripts/deps.sh run: no test
# tools), builds build/Korvath and build/korvath-cli without the tests, and runs Korvath (with
# a display when there is one, headless otherwise). Arguments go to Korvath.
#   run.sh --packages   prints the packages this script installs when missing, and stops
#   JOBS                parallel build jobs (the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--packages" ]; then
  exec scripts/deps.sh --list run
fi
scripts/deps.sh run
# The build folder of the plain preset, with the tests left out: they need GoogleTest, which
# only scripts/test.sh installs. `cmake --preset plain` turns them on again.
cmake --preset plain -DKORVATH_TESTS=OFF -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build --preset app -j"${JOBS:-$(nproc)}"
exec build/Korvath "$@"
