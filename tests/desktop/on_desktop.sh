#!/usr/bin/env bash
# Runs a command on a desktop of its own: a private Xvfb (the server picks a free display number
# and tells it through -displayfd, so runs side by side never race for one) managed by openbox
# with its stock settings. A tray host is not started here: the tests start and stop one.
# Exits 77 (skipped) when Xvfb or openbox is not installed.
set -uo pipefail
for tool in Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/deps.sh)"; exit 77; }
done
dir=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$dir"
}
trap cleanup EXIT
# Waits up to 10 s for a condition.
wait_for() {
  for _ in $(seq 1 100); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
pids+=($!)
has_display() { [ -n "$(tr -dc '0-9' <"$dir/display")" ]; }
if ! wait_for has_display; then
  echo "Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -dc '0-9' <"$dir/display")"
XDG_CONFIG_HOME="$dir" openbox --sm-disable >"$dir/openbox.log" 2>&1 &
pids+=($!)
managed() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
if ! wait_for managed; then
  echo "openbox did not start:" >&2
  cat "$dir/openbox.log" >&2
  exit 1
fi
"$@"
