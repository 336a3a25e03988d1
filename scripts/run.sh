#!/usr/bin/env bash
# Installs what is missing, builds Korvath and runs it (with a display when there is one,
# headless otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build
exec build/Korvath
