#!/usr/bin/env bash
# Runs a Windows program under wine on a desktop: wine needs an X display to make top-level
# windows, so without one (DISPLAY unset) the command runs on a private Xvfb. The wine prefix
# shows its windows on wine's own virtual desktop: with no window manager on the display, every
# window wine hides would otherwise wait 2 s for a state change that never comes.
#   on_wine_desktop.sh program.exe [args...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  exec "$here/../qt/run_on_xvfb.sh" "$0" "$@"
fi
prefix=${WINEPREFIX:-$HOME/.wine}
marker="$prefix/.korvath-virtual-desktop"
if [ ! -e "$marker" ]; then
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1 &&
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1 &&
    touch "$marker"
fi
exec wine "$@"
