#!/usr/bin/env bash
# Takes the pictures of Korvath's installer in docs/screenshots, under wine on a private Xvfb, in
# a fresh wine prefix of its own, on wine's desktop (`wine explorer /desktop=...`):
#   windows-setup-options.png      the installer's choice: the program and "Start Korvath when I
#                                  sign in"
#   windows-uninstall-options.png  the uninstaller's choice: the program, and the settings and
#                                  the log, kept unless chosen
#
#   docs/screenshots/make-windows-installer.sh [installer]
# (default: the one scripts/package-windows.sh wrote into build-win/dist). Needs: wine xvfb
# xdotool imagemagick.
set -euo pipefail
cd "$(dirname "$0")/../.."
setup=${1:-$(ls build-win/dist/Korvath-*-setup.exe 2>/dev/null | head -1)}
out=docs/screenshots
[ -n "$setup" ] && [ -f "$setup" ] || { echo "no installer: run scripts/package-windows.sh" >&2; exit 1; }
setup=$(realpath "$setup")
for tool in wine wineboot wineserver Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# Waits up to 20 s for a condition.
wait_for() {
  for _ in $(seq 400); do "$@" && return 0; sleep 0.05; done
  echo "gave up waiting for: $*" >&2
  return 1
}
# The dialog alone: the virtual desktop's 1024 x 768 at the top-left, its plain background
# trimmed off.
shot() { import -window root -crop 1024x768+0+0 +repage -trim +repage "$1"; }
# Wine's desktop is up: its X window shows.
desktop_up() { xdotool search --name 'Wine desktop' >/dev/null 2>&1; }

unset WAYLAND_DISPLAY
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" \
  2>"$work/xvfb.log" &
pids+=($!)
told() { [ -n "$(tr -dc '0-9' <"$work/display")" ]; }
wait_for told
export DISPLAY=":$(tr -dc '0-9' <"$work/display")"

export WINEPREFIX="$work/prefix"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEDEBUG=-all
timeout 120 wineboot -i >/dev/null 2>&1 || true
for font in tahoma tahomabd marlett; do
  [ -f "/usr/share/wine/fonts/$font.ttf" ] && cp "/usr/share/wine/fonts/$font.ttf" \
    "$WINEPREFIX/drive_c/windows/Fonts/"
done

# The installer: its first page is the folder; Enter goes on to the choice.
wine explorer /desktop=korvath,1024x768 "$setup" >"$work/setup.log" 2>&1 &
pids+=($!)
wait_for desktop_up
sleep 4  # the installer unpacks itself and draws its first page
xdotool key Return
sleep 2
shot "$out/windows-setup-options.png"
wineserver -k || true

# Installed silently, then the uninstaller's first page: its choice.
timeout 120 wine "$setup" /S
local_app_data=$(wine cmd /c echo %LOCALAPPDATA% | tr -d '\r')
wine explorer /desktop=korvath,1024x768 "$local_app_data\\Programs\\Korvath\\Uninstall.exe" \
  >"$work/uninstall.log" 2>&1 &
pids+=($!)
sleep 5
shot "$out/windows-uninstall-options.png"
echo "pictures in $out: windows-setup-options.png windows-uninstall-options.png"
