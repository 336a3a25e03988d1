#!/usr/bin/env bash
# Installs what is missing, builds the Korvath executable (not the tests) and runs it (with a
# display when there is one, headless otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset plain -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build --preset app -j"$(nproc)"
exec build/Korvath
