#!/usr/bin/env bash
# Takes the pictures of docs/screenshots: the main window with three clients registered, the
# tray menu opened by a right click, and the "Network communication" dialog opened from it with
# its title bar. Runs a copy of the executable under Xvfb with openbox (its stock settings) as
# window manager and trayer as tray host; the clients talk to it on a free loopback port only.
#   docs/screenshots/make.sh [build folder]      (default: build)
# Needs: xvfb x11-utils openbox trayer xdotool wmctrl imagemagick python3.
set -euo pipefail
cd "$(dirname "$0")/../.."
exe=${1:-build}/Korvath
out=docs/screenshots
[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=:$n
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
XDG_CONFIG_HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
  --transparent false --tint 0x303030 >"$work/trayer.log" 2>&1 &
pids+=($!)
sleep 0.5

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("", 0)); print(s.getsockname()[1])')
cp "$exe" "$work/Korvath"
printf '[Korvath]\nPort=%s\n' "$port" >"$work/Korvath.ini"
(cd "$work" && exec ./Korvath >"$work/korvath.out" 2>&1) &
pids+=($!)

# A few clients register and keep their connections while the pictures are taken.
python3 - "$port" >"$work/clients.log" 2>&1 <<'PY' &
import socket, sys, time

port = int(sys.argv[1])

def header(lead):
    h = 2166136261
    for b in lead.encode():
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return lead + "%06d" % (h % 1000000)

for _ in range(100):
    try:
        socket.create_connection(("127.0.0.1", port)).close()
        break
    except OSError:
        time.sleep(0.05)
clients = [("ws-anna", 0, "ORVOTEC", "H4242 S49153 M1"),
           ("ws-bruno", 3, "ORVOTEC Reports", "H5150 S49153 M0"),
           ("lab-07", 5, "Editor (ORVOTEC)", None)]
kept = []
for i, (name, ident, app, main) in enumerate(clients):
    s = socket.create_connection(("127.0.0.1", port))
    f = s.makefile("rwb")
    slot = f.readline().decode().strip()[12:]
    def ask(text):
        f.write((header("%06d" % (100000 + 1111 * i)) + text + "\n").encode())
        f.flush()
        return f.readline().decode().strip()
    print(ask("LIST%s %s(%d)%s" % (slot, name, ident, app)))
    if main:
        print(ask("MAIN%s %s" % (slot, main)))
    kept.append((s, f))
print(ask("stou1234"))
time.sleep(8)
PY
pids+=($!)
sleep 2.5

win=$(xdotool search --name 'Domain: ' | head -1)
import -frame -window "$win" "$out/main-window.png"

# The tray icon sits in trayer's panel at the top right (the widest of its windows): press the
# right button over it.
best=0
for w in $(xdotool search --class trayer); do
  eval "$(xdotool getwindowgeometry --shell "$w")"
  if [ "$WIDTH" -gt "$best" ]; then best=$WIDTH px=$X py=$Y ph=$HEIGHT; fi
done
xdotool mousemove $((px + best - ph / 2)) $((py + ph / 2)) click 3
sleep 0.7
import -window root -crop 420x160+860+0 +repage "$out/tray-menu.png"
# The main window goes to the tray by its close box; the menu's third item opens the dialog.
xdotool key Escape
wmctrl -i -c "$win"
sleep 0.5
xdotool mousemove $((px + best - ph / 2)) $((py + ph / 2)) click 3
sleep 0.7
xdotool key Down Down Down Return
sleep 0.7
dialog=$(xdotool search --name '^Network communication$' | head -1)
import -frame -window "$dialog" "$out/network-dialog.png"
echo "wrote $out/main-window.png, $out/tray-menu.png and $out/network-dialog.png"
