#!/usr/bin/env bash
# Takes the pictures of Korvath.exe on Windows' desktop in docs/screenshots, under wine on a
# private Xvfb: `wine explorer /desktop=korvath,1024x768` gives a desktop with a taskbar and a
# notification area. A copy of the executable runs in a fresh wine prefix of its own, on a free
# loopback port, with three clients registered from loopback (register_clients.py).
#   windows-main.png       the desktop with the main window (three clients), its tray icon and
#                          no taskbar button
#   windows-tray-menu.png  the tray menu, opened by a right click on the icon once Alt+F4 has
#                          closed the window to the tray
#
#   docs/screenshots/make-windows.sh [build folder]      (default: build-win)
# Needs: wine fonts-wine xvfb xdotool imagemagick python3 (scripts/build-windows.sh builds the
# executable).
set -euo pipefail
cd "$(dirname "$0")/../.."
exe=${1:-build-win}/Korvath.exe
out=docs/screenshots
[ -f "$exe" ] || { echo "no executable at $exe" >&2; exit 1; }
for tool in wine wineboot wineserver Xvfb xdotool import convert python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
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
# The desktop as the screen shows it: the virtual desktop's 1024 x 768 at the top-left.
shot() { import -window root -crop 1024x768+0+0 +repage "$1"; }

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
timeout 120 wineboot -i >/dev/null 2>&1
# Wine's own Tahoma and Marlett, as Windows has them, where the prefix does not find them.
for font in tahoma tahomabd marlett; do
  [ -f "/usr/share/wine/fonts/$font.ttf" ] && cp "/usr/share/wine/fonts/$font.ttf" \
    "$WINEPREFIX/drive_c/windows/Fonts/"
done

# The executable beside its settings: a free port on loopback.
mkdir "$work/app"
cp "$exe" "$work/app/Korvath.exe"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '[Korvath]\r\nPort=%s\r\n' "$port" >"$work/app/Korvath.ini"
(cd "$work/app" && exec wine explorer /desktop=korvath,1024x768 Korvath.exe) >"$work/app.log" 2>&1 &
pids+=($!)

python3 docs/screenshots/register_clients.py "$port" >"$work/clients.log" 2>&1 &
pids+=($!)
ready() { grep -q ready "$work/clients.log"; }
wait_for ready
# The window shows 100 ms after the start and redraws its rows as the clients registered.
sleep 2
shot "$out/windows-main.png"

# The main window sits at the bottom-right corner, over the taskbar's end on wine's desktop
# (whose work area is the whole screen): closed to the tray, it uncovers the icon, which is
# the last one of the notification area at the taskbar's right end.
xdotool key alt+F4
sleep 1
xdotool mousemove 1012 757 click 3
sleep 1
shot "$out/windows-tray-menu.png"
xdotool key Escape
echo "pictures in $out: windows-main.png windows-tray-menu.png"
