#!/usr/bin/env bash
# Installs what is missing, builds Korvath and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build
(cd build && ctest -j"$(nproc)" --output-on-failure --timeout 600)
