#!/usr/bin/env bash
# What scripts/run.sh installs: none of the test tools, neither named in its list nor pulled
# in by it. The list is asked of run.sh itself; apt then resolves it as on a machine with
# nothing installed (an empty dpkg status), so a build package that depends on a test tool is
# caught too. Last, the source configures as run.sh configures it with GoogleTest unfindable.
# The apt part is skipped (77) where apt has no package lists to resolve from, failed under
# CI=true.
#   run_packages_test.sh SOURCE_DIR
set -euo pipefail
src=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
# The test-only packages and the families they come in.
test_only='^(chromium(-.*)?|clang(-[0-9]+)?|libclang-rt-.*|googletest|libgtest-dev|libgmock-dev'
test_only+='|samba|samba-common-bin|smbclient|xvfb|openbox|trayer|prometheus)$'

list=$("$src/scripts/run.sh" --packages)
[ -n "$list" ] || fail "run.sh --packages printed no package"
for needed in cmake qt6-base-dev; do
  grep -qx "$needed" <<<"$list" || fail "run.sh would not install $needed"
done
named=$(grep -E "$test_only" <<<"$list" || true)
[ -z "$named" ] || fail "run.sh names test packages: $named"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The packages apt would install for that list on an empty machine.
skipped=""
if command -v apt-get >/dev/null; then
  : >"$work/status"
  mapfile -t pkgs <<<"$list"
  if apt-get -s -o Dir::State::status="$work/status" install --no-install-recommends \
      "${pkgs[@]}" >"$work/apt.out" 2>&1; then
    closure=$(awk '$1 == "Inst" {print $2}' "$work/apt.out")
    [ "$(wc -l <<<"$closure")" -gt 10 ] || fail "apt resolved too little: $(cat "$work/apt.out")"
    pulled=$(grep -E "$test_only" <<<"$closure" || true)
    [ -z "$pulled" ] || fail "run.sh's packages pull in test packages: $pulled"
  else
    skipped="apt could not resolve the list here: $(tail -n 3 "$work/apt.out")"
  fi
else
  skipped="no apt-get"
fi

# run.sh's configuration with no GoogleTest to be found: Korvath and korvath-cli are targets.
cmake -S "$src" -B "$work/build" -DKORVATH_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  >"$work/cmake.out" 2>&1 || fail "configuring without GoogleTest: $(tail -n 20 "$work/cmake.out")"
targets=$(cmake --build "$work/build" --target help)
for t in Korvath korvath-cli; do
  grep -qE "^\.\.\. $t( |$)" <<<"$targets" || fail "no target $t without the tests"
done
. "$src/tests/support/missing.sh"
[ -z "$skipped" ] || skip_missing "the apt resolution: $skipped"
echo "run.sh installs no test package ($(wc -l <<<"$closure") packages on an empty machine)"
