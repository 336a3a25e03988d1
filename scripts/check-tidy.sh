#!/usr/bin/env bash
# Runs clang-tidy (Debian's clang-tidy 14 and its run-clang-tidy, which scripts/deps.sh test
# installs) with the .clang-tidy at the root over every source of ours that the Linux build
# compiles. The compile commands come from the "tidy" preset (clang, with the Qt backend and
# Samba), configured only, in build-tidy/. Any finding fails. Compiler warnings are left to the
# compile stages, which build with their own flags (-Wno-everything here).
#   scripts/check-tidy.sh            every compiled source of ours
#   scripts/check-tidy.sh REGEX...   only the sources whose paths match
set -euo pipefail
cd "$(dirname "$0")/.."
command -v run-clang-tidy >/dev/null || { echo "check-tidy.sh: no run-clang-tidy" >&2; exit 2; }
cmake --preset tidy >/dev/null
root=$(pwd)
ours="$root/(app|bench|cli|fuzz|link|platform|server|status|tests|util)/"
filter=("$ours")
[ $# -gt 0 ] && filter=("$@")
log=build-tidy/tidy.log
if ! run-clang-tidy -p build-tidy -j"$(nproc)" -quiet -extra-arg=-Wno-everything -header-filter="^$ours" \
    "${filter[@]}" >"$log" 2>&1; then
  # The findings, without the counts of suppressed warnings that clang-tidy prints for each file.
  grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed|^Use -header-filter|^clang-tidy-[0-9]+ ' \
    "$log" | sed 's/\x1b\[[0-9;]*m//g' >&2
  echo "check-tidy.sh: clang-tidy found the above (all of it in $log)" >&2
  exit 1
fi
echo "check-tidy.sh: $(grep -c '^clang-tidy' "$log" || true) sources, no finding"
