#!/usr/bin/env bash
# Runs a command on a private Xvfb. The server picks a free display number itself and tells it
# through -displayfd, so runs side by side never race for one; it ends with the command. With
# several started side by side, a server that may reset before its first client at times refused
# that client ("could not connect to display"); -noreset keeps it serving.
#   run_on_xvfb.sh [--screen WIDTHxHEIGHT] [--openbox] command...
# --screen: the screen's size (1280x800).
# --openbox: a window manager runs on the display too (openbox with its stock settings); the
# command starts once it manages the screen.
set -uo pipefail
wm=0
screen=1280x800
if [ "${1:-}" = "--screen" ]; then
  screen=$2
  shift 2
fi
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

Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
pids+=($!)
told() { [ -n "$(tr -dc '0-9' <"$dir/display")" ] || ! kill -0 "${pids[0]}" 2>/dev/null; }
wait_for told
display=$(tr -dc '0-9' <"$dir/display")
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
