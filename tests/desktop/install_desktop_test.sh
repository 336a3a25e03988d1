#!/usr/bin/env bash
# scripts/install-desktop.sh in a temporary home: an install, the installed copy serving as an
# instance of its own, an install again with --autostart that keeps the settings, a --remove
# refused while the copy runs, and a --remove that leaves nothing behind.
#   install_desktop_test.sh SOURCE_DIR KORVATH_EXE
set -euo pipefail
src=$1
exe=$2
home=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# The script as a user with this home and nothing else of ours in the environment.
install() { env -i HOME="$home" PATH="$PATH" bash "$src/scripts/install-desktop.sh" "$@"; }

data=$home/.local/share
dir=$data/korvath
entry=$data/applications/korvath.desktop
icon=$data/icons/hicolor/scalable/apps/korvath.svg
auto=$home/.config/autostart/korvath.desktop

# A port nothing is bound to, taken as the C++ tests take theirs (FreePort, tests/support/wire.h):
# from 20000 to 31999, below the ranges from which the systems give a connecting socket its port,
# from a random place. A port the system picked would be free for a moment only: any client
# socket on the machine may take it before the copy binds it.
free_port() {
  python3 -c '
import random, socket
first, count = 20000, 12000
start = random.randrange(count)
for i in range(count):
    port = first + (start + i) % count
    with socket.socket() as s:
        try:
            s.bind(("0.0.0.0", port))
        except OSError:
            continue
    print(port)
    break
'
}

# Starts the installed copy headless and waits (at most 10 s) until it greets on `port`.
start_copy() {
  (cd / && exec env -i HOME="$home" PATH="$PATH" "$dir/Korvath" >/dev/null 2>&1) &
  pid=$!
  local greeting=""
  for _ in $(seq 100); do
    # In a subshell of its own: a refused connect ends only that.
    greeting=$( (exec 3<>"/dev/tcp/127.0.0.1/$port" && read -r -t 5 g <&3 && printf '%s' "$g") \
      2>/dev/null) && break
    sleep 0.1
  done
  # The greeting: a valid header (twelve digits) and the lowest free slot, 0.
  [[ "$greeting" =~ ^[0-9]{12}0$'\r'?$ ]] || fail "the installed copy does not greet on $port: '$greeting'"
}
stop_copy() {
  kill "$pid"
  wait "$pid" || true
  pid=
}

install --exe "$home/missing" >/dev/null 2>&1 && fail "an install without an executable succeeded"
[ -e "$dir" ] && fail "a failed install left $dir"

install --exe "$exe" >/dev/null
[ -x "$dir/Korvath" ] || fail "no executable in $dir"
cmp -s "$exe" "$dir/Korvath" || fail "the installed executable differs from $exe"
cmp -s "$src/contrib/korvath.svg" "$icon" || fail "no icon at $icon"
grep -qx "Exec=\"$dir/Korvath\"" "$entry" || fail "the menu entry does not run the copy: $(cat "$entry")"
grep -qx "Icon=$icon" "$entry" || fail "the menu entry has no icon"
[ -e "$auto" ] && fail "an autostart entry without --autostart"
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
fi

# The copy keeps its settings and its log in its own folder.
port=$(free_port)
[ -n "$port" ] || fail "no free port from 20000 to 31999"
printf '[Korvath]\nPort=%s\n' "$port" >"$dir/Korvath.ini"
start_copy
grep -q "LOG-FILE Korvath" "$dir/Korvath.TXT" || fail "no log beside the installed copy"

# A second install, with --autostart, while the copy runs: the settings stay.
install --exe "$exe" --autostart >/dev/null
cmp -s "$entry" "$auto" || fail "the autostart entry is not the menu entry"
grep -qx "Port=$port" "$dir/Korvath.ini" || fail "a second install changed the settings"

install --remove >/dev/null 2>&1 && fail "--remove went ahead while the copy runs"
[ -x "$dir/Korvath" ] && [ -e "$entry" ] || fail "a refused --remove removed something"
stop_copy

install --remove >/dev/null
left=$(find "$home" -type f)
[ -z "$left" ] || fail "--remove left files: $left"
[ -e "$dir" ] && fail "--remove left $dir"
echo "install, autostart and remove: ok"
