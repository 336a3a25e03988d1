#!/usr/bin/env bash
# Runs a command on a private Xvfb, on a free display number of its own; the server ends with
# the command.
#   run_on_xvfb.sh [--openbox] command...
# --openbox: a window manager runs on the display too (openbox with its stock settings); the
# command starts once it manages the screen.
set -uo pipefail
wm=0
if [ "${1:-}" = "--openbox" ]; then
  wm=1
  shift
fi
dir=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$dir"
}
trap cleanup EXIT
# Waits up to 10 s for a condition; false when it never held.
wait_for() {
  for _ in $(seq 1 100); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# A display number picked at random far above the ones desktops and other runs use first, so a
# run never meets another server on its number, nor one that goes away and takes the socket
# with it; Xvfb writes the number to fd 3 once it accepts connections, or exits when the number
# is taken after all, and then another one is tried.
display=""
for _ in $(seq 1 20); do
  n=$((200 + RANDOM % 800))
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  : >"$dir/display"
  Xvfb ":$n" -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
  xvfb=$!
  pids+=("$xvfb")
  ready() { [ -n "$(tr -dc '0-9' <"$dir/display")" ] || ! kill -0 "$xvfb" 2>/dev/null; }
  wait_for ready
  if [ -n "$(tr -dc '0-9' <"$dir/display")" ] && kill -0 "$xvfb" 2>/dev/null; then
    display=$n
    break
  fi
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  unset 'pids[-1]'
done
if [ -z "$display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"

if [ "$wm" -eq 1 ]; then
  command -v openbox >/dev/null || { echo "openbox is not installed (scripts/deps.sh)" >&2; exit 1; }
  # Its own empty configuration folder: the stock settings, never the user's.
  XDG_CONFIG_HOME="$dir" openbox --sm-disable >"$dir/openbox.log" 2>&1 &
  pids+=($!)
  managed() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  if ! wait_for managed; then
    echo "openbox did not start:" >&2
    cat "$dir/openbox.log" >&2
    exit 1
  fi
fi

"$@"
rc=$?
if [ "$rc" -ne 0 ]; then
  echo "run_on_xvfb: the command ended with $rc on $DISPLAY; the X server's log:" >&2
  cat "$dir/xvfb.log" >&2
  kill -0 "${pids[0]}" 2>/dev/null || echo "run_on_xvfb: Xvfb is gone" >&2
fi
exit $rc
