#!/usr/bin/env bash
# Writes the icon files of the Windows build's resources (app/win32/icons/*.ico) from the
# pictures the Qt backend draws (platform/ui/qt/pictures.cpp), with the generator
# korvath_write_icons of the Linux build in build/ (the plain preset). Run after a picture
# changed, and commit the icon files.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset plain >/dev/null
cmake --build build --target korvath_write_icons -j"${JOBS:-$(nproc)}" >/dev/null
mkdir -p app/win32/icons
build/platform/ui/qt/korvath_write_icons app/win32/icons
ls app/win32/icons
