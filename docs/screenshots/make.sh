#!/usr/bin/env bash
# Takes the pictures of the desktop in docs/screenshots, in one run of a copy of the executable
# on a private Xvfb with openbox (its stock settings) and, from the second scene on, trayer as
# tray host; three clients registered from loopback keep their connections meanwhile.
#   no-tray.png         no tray host: the close box minimised the window, the window manager's
#                       list still has it, and it comes back from there
#   main-window.png     the main window with three clients, every text whole (a tray host now)
#   tray-menu.png       the tray menu, opened by a right click on the icon
#   front-dialog.png    "Network communication..." opens its dialog in front of the main window
#   network-dialog.png  that dialog alone, with its title bar
#   show-restores.png   minimised from the title bar, then back by "Show..."
#   tab-order.png       the focus after each Tab, round the main window's controls
#
#   docs/screenshots/make.sh [build folder]      (default: build)
# Needs: xvfb x11-utils openbox trayer xdotool wmctrl imagemagick python3 (the tests need only
# the first four, which scripts/deps.sh test installs).
set -euo pipefail
cd "$(dirname "$0")/../.."
exe=${1:-build}/Korvath
out=docs/screenshots
[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 1; }
for tool in Xvfb openbox trayer xdotool wmctrl convert montage import python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# Waits up to 10 s for a condition.
wait_for() {
  for _ in $(seq 200); do "$@" && return 0; sleep 0.05; done
  echo "gave up waiting for: $*" >&2
  return 1
}
found() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
viewable() { xwininfo -id "$1" | grep -q 'IsViewable'; }
iconic() { xprop -id "$1" WM_STATE | grep -q 'Iconic'; }
shot() { import -window root "$work/$1.png"; }
# A picture at half size with a caption above it.
captioned() {
  convert "$1" -resize 50% -gravity north -background white -splice 0x24 -pointsize 16 \
    -annotate +0+4 "$2" "$3"
}
# Two pictures side by side, each with its caption.
side_by_side() {
  captioned "$work/$1.png" "$2" "$work/left.png"
  captioned "$work/$3.png" "$4" "$work/right.png"
  convert "$work/left.png" "$work/right.png" -bordercolor white -border 6 +append "$5"
}

# The desktop: the X server picks a free display and tells it; openbox manages it.
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" \
  2>"$work/xvfb.log" &
pids+=($!)
wait_for test -s "$work/display"
export DISPLAY=":$(tr -dc '0-9' <"$work/display")"
XDG_CONFIG_HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("", 0)); print(s.getsockname()[1])')
cp "$exe" "$work/Korvath"
printf '[Korvath]\nPort=%s\n' "$port" >"$work/Korvath.ini"
(cd "$work" && exec ./Korvath >"$work/korvath.out" 2>&1) &
pids+=($!)
python3 scripts/register-clients.py "$port" >"$work/clients.log" 2>&1 &
pids+=($!)
wait_for found 'Domain: '
main=$(xdotool search --onlyvisible --name 'Domain: ' | head -1)
wait_for grep -q '^ready' "$work/clients.log"
sleep 0.7  # the window manager has drawn the frame, the grid its rows

# 1. No tray host: the close box minimises; openbox's window list (a middle click on the
# desktop) still has the window, in brackets, and brings it back.
wmctrl -i -c "$main"
wait_for iconic "$main"
xdotool mousemove 200 200 click 2
sleep 0.5
shot no-tray-list
xdotool key Down Return
wait_for viewable "$main"
sleep 0.5
shot no-tray-back
side_by_side no-tray-list 'no tray host: closed, minimised, still in the window list' \
  no-tray-back 'chosen there: the window is back' "$out/no-tray.png"

# 2. A tray host starts: the icon appears and the window behaves as usual.
trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
  --transparent false --tint 0x303030 >"$work/trayer.log" 2>&1 &
pids+=($!)
wait_for found 'panel'
sleep 1.5  # the icon docks
import -frame -window "$main" "$out/main-window.png"

# The tray menu: a right click on the icon in trayer's panel (its widest window), then an item
# chosen by its place in the menu (Show..., Log..., Network communication..., Close App...).
tray_icon_click() {
  local best=0 w px=0 py=0 ph=0
  for w in $(xdotool search --class trayer); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if [ "$WIDTH" -gt "$best" ]; then best=$WIDTH px=$X py=$Y ph=$HEIGHT; fi
  done
  xdotool mousemove $((px + best - ph / 2)) $((py + ph / 2)) click 3
  sleep 0.5
}
tray_menu() {
  tray_icon_click
  for _ in $(seq "$1"); do xdotool key Down; done
  xdotool key Return
  xdotool mousemove 10 790
}
tray_icon_click
import -window root -crop 420x160+860+0 +repage "$out/tray-menu.png"
xdotool key Escape

# 3. The dialog opens in front of the always-on-top main window.
tray_menu 3
wait_for found '^Network communication$'
dialog=$(xdotool search --onlyvisible --name '^Network communication$' | head -1)
sleep 0.5
shot front
eval "$(xdotool getwindowgeometry --shell "$main")"
convert "$work/front.png" -crop $((WIDTH + 40))x$((HEIGHT + 70))+$((X - 20))+$((Y - 50)) \
  +repage "$out/front-dialog.png"
import -frame -window "$dialog" "$out/network-dialog.png"
wmctrl -i -c "$dialog"

# 4. Minimised from the title bar (as its button asks the window manager), then "Show...".
xdotool windowminimize "$main"
wait_for iconic "$main"
sleep 0.3
shot minimised
tray_menu 1
wait_for viewable "$main"
sleep 0.5
shot restored
side_by_side minimised 'minimised from the title bar' restored 'after "Show..." in the tray menu' \
  "$out/show-restores.png"

# 5. The focus after each Tab, from the first control in Tab order round to it again. Each step
# is compared with the window as it looks without the focus (while the dialog has it) and what
# changed is framed in red, so the picture shows where the focus really is.
tray_menu 3
wait_for found '^Network communication$'
dialog=$(xdotool search --onlyvisible --name '^Network communication$' | head -1)
xdotool windowmove --sync "$dialog" 0 0
sleep 0.5
import -window "$main" "$work/unfocused.png"
wmctrl -i -c "$dialog"
xdotool windowactivate --sync "$main"
sleep 0.5
# A Tab back and forth first: a button shows that it has the focus once the keyboard moved it.
xdotool key --window "$main" shift+Tab Tab
names=(BitBtn1 trvNetwork BitBtn2 BitBtn3 ListBox2 LabeledEdit1 StringGridClients BitBtn1)
tiles=()
for i in $(seq 0 7); do
  [ "$i" -gt 0 ] && xdotool key --window "$main" Tab
  sleep 0.3
  import -window "$main" "$work/tab$i.png"
  box=$(convert "$work/unfocused.png" "$work/tab$i.png" -compose difference -composite \
    -threshold 1% -format '%@' info:)
  read -r w h x y < <(echo "$box" | tr 'x+' '  ')
  convert "$work/tab$i.png" -fill none -stroke red -strokewidth 3 \
    -draw "rectangle $((x - 3)),$((y - 3)) $((x + w + 2)),$((y + h + 2))" \
    -resize 50% -gravity north -background white -splice 0x22 -stroke none -fill black \
    -pointsize 14 -annotate +0+3 "after $i Tab (in the Tab order: ${names[i]})" \
    "$work/tile$i.png"
  tiles+=("$work/tile$i.png")
done
montage "${tiles[@]}" -tile 4x2 -geometry +6+6 -background white "$out/tab-order.png"
echo "wrote the pictures in $out"
