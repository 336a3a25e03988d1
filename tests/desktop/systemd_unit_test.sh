#!/usr/bin/env bash
# contrib/korvath.service: systemd-analyze verify finds nothing to say about it, with its
# folder standing in for /opt/korvath (verify insists that the executable exists). Skipped (77)
# where systemd-analyze is missing, failed under CI=true.
#   systemd_unit_test.sh SOURCE_DIR KORVATH_EXE
set -euo pipefail
src=$1
exe=$2
. "$src/tests/support/missing.sh"
command -v systemd-analyze >/dev/null || skip_missing "systemd-analyze (systemd)"
fail() { echo "FAIL: $*" >&2; exit 1; }
unit=$src/contrib/korvath.service
# What the unit promises: a copy in its own folder, run there, restarted on failure.
for line in ExecStart=/opt/korvath/Korvath WorkingDirectory=/opt/korvath Restart=on-failure \
  ReadWritePaths=/opt/korvath; do
  grep -qx "$line" "$unit" || fail "the unit has no line $line"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/korvath"
cp "$exe" "$work/korvath/Korvath"
sed "s|/opt/korvath|$work/korvath|g" "$unit" >"$work/korvath.service"
# verify exits 0 on unknown keys too, with a warning: any output counts as a finding.
out=$(SYSTEMD_LOG_COLOR=0 systemd-analyze verify "$work/korvath.service" 2>&1) ||
  fail "systemd-analyze verify: $out"
[ -z "$out" ] || fail "systemd-analyze verify: $out"
echo "systemd unit verified"
