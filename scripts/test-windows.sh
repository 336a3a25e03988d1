#!/usr/bin/env bash
# Runs the Windows test suite of build-win/ (scripts/build-windows.sh) under wine, in a wine
# prefix of its own (build-win/wineprefix) made fresh by wineboot; wine and Xvfb are installed
# when missing. Every test runs through wine (CMAKE_CROSSCOMPILING_EMULATOR) with a CTest
# time-out. Wine makes top-level windows only on an X display: the run gets a private Xvfb
# (tests/platform/qt/run_on_xvfb.sh) unless DISPLAY names one, and the prefix shows every
# window on wine's own virtual desktop, since with no window manager each window wine hides
# would wait 2 s for a state change that never comes.
#   JOBS          tests run at once (2)
#   TEST_TIMEOUT  seconds a test may take (300)
# Further arguments go to ctest (-R Regex, -L windows, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-win
missing=()
command -v wine >/dev/null && command -v wineserver >/dev/null || missing+=(wine wine64)
command -v Xvfb >/dev/null || missing+=(xvfb)
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ -z "${DISPLAY:-}" ]; then
  exec tests/platform/qt/run_on_xvfb.sh "$0" "$@"
fi
[ -f "$dir/CTestTestfile.cmake" ] || { echo "No $dir: run scripts/build-windows.sh first" >&2; exit 1; }

# No Mono, no Gecko, no menu entries: a prefix made in seconds, quiet.
export WINEPREFIX="$PWD/$dir/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEDEBUG=-all
unset WAYLAND_DISPLAY
rm -rf "$WINEPREFIX"
# Without the 32-bit wine (not needed: everything here is 64-bit) wineboot may report a failure
# of its 32-bit part; the prefix is complete for 64-bit programs all the same.
timeout 120 wineboot -i || echo "wineboot -i: exit $? (a 64-bit prefix is all the tests need)"
timeout 60 wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null
timeout 60 wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
wineserver -k || true  # the desktop comes back virtual
# One wineserver for the whole run, kept 60 s after its last client; one program started first,
# so that the helpers wine starts belong to it and not to a test whose pipes ctest waits on.
wineserver -p60
timeout 60 wine cmd /c exit
status=0
ctest --test-dir "$dir" --output-on-failure -j"${JOBS:-2}" --timeout "${TEST_TIMEOUT:-300}" "$@" ||
  status=$?
wineserver -k || true
exit $status
