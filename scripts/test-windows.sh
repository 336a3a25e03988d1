#!/usr/bin/env bash
# Runs the Windows test suite of build-win/ (scripts/build-windows.sh) under wine, each run in a
# wine prefix of its own (build-win/wineprefix-<fonts>-<dpi>) made fresh by wineboot; wine, Xvfb
# and the fonts the runs use are installed when missing. Every test runs through wine
# (CMAKE_CROSSCOMPILING_EMULATOR) with a CTest time-out. Wine makes top-level windows only on an
# X display: the run gets a private Xvfb (tests/platform/qt/run_on_xvfb.sh) unless DISPLAY names
# one, and the prefix shows every window on wine's own virtual desktop, since with no window
# manager each window wine hides would wait 2 s for a state change that never comes.
#
# What the layout depends on, the fonts and the screen's resolution, is set for each run, never
# taken from the machine: wine finds its fonts through fontconfig, and each run's fontconfig file
# (build-win/fonts/) names the one folder of fonts it may see:
#   wine        wine's own fonts (fonts-wine): the message font is Tahoma, as on Windows
#   liberation  fonts-liberation alone, which is what wine sees on a machine where it came with
#               its recommended packages (Debian's wine does not look into fonts-wine's folder):
#               the message font is then Liberation Sans, a pixel lower than the design font
# The suite but the layout tests runs with wine's fonts at 96 dpi; the layout tests (label "layout")
# run one at a time under each setup of LAYOUT_SETUPS, at 96, 120 and 144 dots per inch (100, 125 and
# 150 %) with both sets of fonts. Wine's virtual desktop is 1024 x 768 at 96 dpi and as much
# larger at a higher resolution (1536 x 1152 at 144), the same screen in the design's pixels;
# a screen too small for the window is a test of its own.
#   JOBS           tests run at once (2)
#   TEST_TIMEOUT   seconds a test may take (300)
#   LAYOUT_SETUPS  the further runs of the layout tests, fonts:dpi each ("liberation:96
#                  wine:120 liberation:120 wine:144 liberation:144")
# Further arguments go to ctest (-R Regex, -L windows, ...), in every run.
set -euo pipefail
cd "$(dirname "$0")/.."
# Every wine program of the runs starts without address-space randomization (scripts/no-aslr.sh
# says why).
if [ -z "${KORVATH_NO_ASLR:-}" ]; then
  export KORVATH_NO_ASLR=1
  exec scripts/no-aslr.sh "$0" "$@"
fi
dir=build-win
missing=()
command -v wine >/dev/null && command -v wineserver >/dev/null || missing+=(wine wine64)
command -v Xvfb >/dev/null || missing+=(xvfb)
# The fonts of the runs' setups (below), whatever the machine has besides.
scripts/install-packages.sh "${missing[@]}" fonts-wine fonts-liberation
if [ -z "${DISPLAY:-}" ]; then
  exec tests/platform/qt/run_on_xvfb.sh "$0" "$@"
fi
[ -f "$dir/CTestTestfile.cmake" ] || { echo "No $dir: run scripts/build-windows.sh first" >&2; exit 1; }

# The folder of fonts a setup sees.
font_folder() {
  case $1 in
    wine) echo /usr/share/wine/fonts ;;
    liberation) echo /usr/share/fonts/truetype/liberation ;;
    *) echo "unknown font setup: $1" >&2; return 1 ;;
  esac
}

# Writes the fontconfig file of a setup and names it in FONTCONFIG_FILE.
use_fonts() {
  local folder conf="$PWD/$dir/fonts/$1.conf"
  folder=$(font_folder "$1")
  [ -d "$folder" ] || { echo "no fonts in $folder" >&2; return 1; }
  mkdir -p "$dir/fonts"
  cat >"$conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>$folder</dir>
  <cachedir>$PWD/$dir/fonts/cache-$1</cachedir>
</fontconfig>
CONF
  export FONTCONFIG_FILE="$conf"
}

# No Mono, no Gecko, no menu entries: a prefix made in seconds, quiet.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEDEBUG=-all
unset WAYLAND_DISPLAY

# How often a prefix that starts no program is made again.
prefix_tries=3

# Makes the prefix WINEPREFIX afresh, one in which a program starts. Now and then wineboot reports
# the prefix made and leaves it without a part of its system folder, so that no program starts
# in it ("could not load kernel32.dll, status c0000135"); such a prefix is made again.
make_prefix() {
  local try
  for ((try = 1; try <= prefix_tries; try++)); do
    rm -rf "$WINEPREFIX"
    # Without the 32-bit wine (not needed: everything here is 64-bit) wineboot may report a
    # failure of its 32-bit part; the prefix is complete for 64-bit programs all the same.
    timeout 120 wineboot -i || echo "wineboot -i: exit $? (a 64-bit prefix is all the tests need)"
    timeout 60 wine cmd /c exit && return 0
    echo "no program starts in $WINEPREFIX (try $try of $prefix_tries):" \
      "$(find "$WINEPREFIX/drive_c/windows/system32" -maxdepth 1 -type f 2>/dev/null | wc -l)" \
      "files in its system32, kernel32.dll $(system_file kernel32.dll), kernelbase.dll" \
      "$(system_file kernelbase.dll), ntdll.dll $(system_file ntdll.dll)" >&2
    wineserver -k || true
  done
  echo "wineboot made no usable prefix in $prefix_tries tries" >&2
  return 1
}

# "there" or "missing": a file of the prefix's system32.
system_file() {
  if [ -f "$WINEPREFIX/drive_c/windows/system32/$1" ]; then echo there; else echo missing; fi
}

# Runs ctest in a fresh prefix with the fonts and the resolution of a setup:
#   run_setup fonts dpi ctest-arguments...
run_setup() {
  local fonts=$1 dpi=$2
  shift 2
  echo "== the Windows suite under wine: $fonts fonts, $dpi dpi (ctest $*)"
  [[ "$dpi" =~ ^[0-9]+$ ]] || { echo "not a resolution: $dpi" >&2; return 1; }
  use_fonts "$fonts"
  export WINEPREFIX="$PWD/$dir/wineprefix-$fonts-$dpi"
  make_prefix || return 1
  local desktop="$((1024 * dpi / 96))x$((768 * dpi / 96))"
  timeout 60 wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$desktop" /f \
    >/dev/null
  timeout 60 wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null
  timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
    >/dev/null
  wineserver -k || true  # the desktop comes back virtual, at the resolution set
  # One wineserver for the whole run, kept 60 s after its last client; one program started
  # first, so that the helpers wine starts belong to it and not to a test whose pipes ctest
  # waits on.
  wineserver -p60
  timeout 60 wine cmd /c exit
  local rc=0
  ctest --test-dir "$dir" --output-on-failure -j"${JOBS:-2}" --timeout "${TEST_TIMEOUT:-300}" "$@" ||
    rc=$?
  wineserver -k || true
  return $rc
}

status=0
run_setup wine 96 -LE layout "$@" || status=1
# The layout tests ask which window the desktop holds active, one for the whole desktop: they
# run one at a time, so that no other test's window takes the activation from theirs.
for setup in ${LAYOUT_SETUPS-wine:96 liberation:96 wine:120 liberation:120 wine:144 liberation:144}; do
  JOBS=1 run_setup "${setup%%:*}" "${setup##*:}" -L layout "$@" || status=1
done
exit $status
