#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it with the .clang-format
# at the root, and names each such file with the first lines that differ. Uses Debian's
# clang-format 14 (scripts/deps.sh test installs it); $CLANG_FORMAT picks another binary.
#   scripts/check-format.sh          checks every tracked .cpp and .h file
#   scripts/check-format.sh FILE...  checks only the named files
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
command -v "$format" >/dev/null || { echo "check-format.sh: $format is not installed" >&2; exit 2; }
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
[ ${#files[@]} -gt 0 ] || exit 0
if ! out=$(printf '%s\0' "${files[@]}" | xargs -0 "$format" --dry-run --Werror 2>&1); then
  bad=$(printf '%s\n' "$out" | sed -n 's/^\([^ :]*\):[0-9]*:[0-9]*: error: .*clang-format-violations.*/\1/p' |
        sort -u)
  [ -n "$bad" ] || { printf '%s\n' "$out" >&2; exit 1; }
  echo "check-format.sh: not formatted (clang-format -i FILE fixes one; its first differences below):" >&2
  for f in $bad; do
    echo "  $f" >&2
    "$format" "$f" | diff -u "$f" - | sed -n '3,14p' | sed 's/^/    /' >&2 || true
  done
  exit 1
fi
echo "check-format.sh: ${#files[@]} files formatted"
