#!/usr/bin/env bash
# An executable built from cores only carries no symbol of the UI model layer: nm lists its
# symbols (there must be some, or nm did not read it), and none of them is in namespace ui.
#   no_ui_symbols_test.sh EXECUTABLE
set -euo pipefail
symbols=$(nm -C "$1")
total=$(wc -l <<<"$symbols")
[ "$total" -gt 1000 ] || { echo "FAIL: nm found only $total symbols in $1" >&2; exit 1; }
ui=$(grep -E '[[:space:]](\(anonymous namespace\)::)?ui::' <<<"$symbols" || true)
[ -z "$ui" ] || { echo "FAIL: UI symbols in $1:" >&2; head -20 <<<"$ui" >&2; exit 1; }
echo "$total symbols in $1, none of namespace ui"
