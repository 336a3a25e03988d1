#!/usr/bin/env bash
# Runs a command on a private Xvfb. The server picks a free display number itself and tells it
# through -displayfd, so runs side by side never race for one; it ends with the command. With
# several started side by side, a server that may reset before its first client at times refused
# that client ("could not connect to display"); -noreset keeps it serving.
set -uo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
display=""
for _ in $(seq 1 100); do  # up to 10 s
  display=$(tr -dc '0-9' <"$dir/display")
  [ -n "$display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  kill "$xvfb" 2>/dev/null
  exit 1
fi
DISPLAY=":$display" "$@"
rc=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $rc
