#!/usr/bin/env bash
# Takes the pictures of Korvath.exe on Windows' desktop in docs/screenshots, under wine on a
# private Xvfb: `wine explorer /desktop=korvath,1024x768` gives a desktop with a taskbar and a
# notification area. A copy of the executable runs in a fresh wine prefix of its own, on a free
# loopback port, with three clients registered from loopback (scripts/register-clients.py).
#   windows-main.png       the desktop with the main window (three clients), its tray icon and
#                          no taskbar button
#   windows-tray-menu.png  the tray menu, opened by a right click on the icon once Alt+F4 has
#                          closed the window to the tray
#   windows-main-144dpi.png  the same desktop at 144 dots per inch (150 %), 1536 x 1152: the
#                          layout, its fonts and pictures at that resolution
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
  for prefix in "$work"/prefix-*; do WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true; done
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
# The desktop as the screen shows it: the virtual desktop at the top-left.
shot() { import -window root -crop "$desktop+0+0" +repage "$1"; }

unset WAYLAND_DISPLAY
Xvfb -displayfd 3 -screen 0 1536x1152x24 -nolisten tcp -noreset 3>"$work/display" \
  2>"$work/xvfb.log" &
pids+=($!)
told() { [ -n "$(tr -dc '0-9' <"$work/display")" ]; }
wait_for told
export DISPLAY=":$(tr -dc '0-9' <"$work/display")"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEDEBUG=-all
# Wine's own fonts and no others, as the tests' first setup has them (scripts/test-windows.sh):
# Tahoma is then the message font, as on Windows, whatever else the machine has.
cat >"$work/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/wine/fonts</dir>
  <cachedir>$work/fontconfig-cache</cachedir>
</fontconfig>
CONF
export FONTCONFIG_FILE="$work/fonts.conf"

# Starts Korvath.exe in a fresh prefix at a resolution, on a desktop as much larger as it is,
# with three clients registered: start <dpi>
start() {
  local dpi=$1
  desktop="$((1024 * dpi / 96))x$((768 * dpi / 96))"
  export WINEPREFIX="$work/prefix-$dpi"
  timeout 120 wineboot -i >/dev/null 2>&1
  timeout 60 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
    >/dev/null 2>&1
  wineserver -k 2>/dev/null || true  # the resolution holds from the next start on
  # The executable beside its settings: a free port on loopback.
  mkdir "$work/app-$dpi"
  cp "$exe" "$work/app-$dpi/Korvath.exe"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  printf '[Korvath]\r\nPort=%s\r\n' "$port" >"$work/app-$dpi/Korvath.ini"
  (cd "$work/app-$dpi" && exec wine explorer /desktop=korvath,"$desktop" Korvath.exe) \
    >"$work/app-$dpi.log" 2>&1 &
  pids+=($!)
  python3 scripts/register-clients.py "$port" >"$work/clients-$dpi.log" 2>&1 &
  clients=$!
  pids+=($clients)
  ready() { grep -q ready "$work/clients-$dpi.log"; }
  wait_for ready
  # The window shows 100 ms after the start and redraws its rows as the clients registered.
  sleep 2
}

# Ends what start started: the clients, then everything of the prefix.
stop() {
  kill "$clients" 2>/dev/null || true
  wait "$clients" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
}

start 96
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
stop

start 144
shot "$out/windows-main-144dpi.png"
stop
echo "pictures in $out: windows-main.png windows-tray-menu.png windows-main-144dpi.png"
