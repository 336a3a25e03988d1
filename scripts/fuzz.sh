#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer into
# build-fuzz/ (or $FUZZ_BUILD) and runs each one for a bounded time: first over its kept
# regression inputs, then fuzzing from its seed corpus for $FUZZ_SECONDS seconds (default 60).
# Fails on any crash, sanitizer report or broken property. `scripts/fuzz.sh NAME...` runs only
# the named targets.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
dir=${FUZZ_BUILD:-build-fuzz}
targets=(fuzz_line_header fuzz_keyed_integer fuzz_int32 fuzz_link_server fuzz_dispatcher
         fuzz_log_carryover fuzz_status_view)
[ $# -gt 0 ] && targets=("$@")

# The "fuzz" preset: clang, ASan and UBSan, and the coverage instrumentation in every library
# the fuzzers link, not only in the targets.
cmake --preset fuzz -B "$dir" >/dev/null
cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for t in "${targets[@]}"; do
  bin="$dir/fuzz/$t"
  work="$dir/fuzz-work/$t"
  mkdir -p "$work/corpus" "$work/artifacts"
  [ -d "fuzz/corpus/$t" ] && cp -n fuzz/corpus/"$t"/* "$work/corpus/" 2>/dev/null || true
  echo "== $t"
  if [ -d "fuzz/regressions/$t" ] && [ -n "$(ls -A "fuzz/regressions/$t")" ]; then
    if ! "$bin" -runs=1 fuzz/regressions/"$t"/* >"$work/regressions.log" 2>&1; then
      tail -40 "$work/regressions.log"
      failed+=("$t (regression input)")
      continue
    fi
    echo "   regression inputs: $(ls "fuzz/regressions/$t" | wc -l) replayed"
  fi
  if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" \
      >"$work/fuzz.log" 2>&1; then
    tail -60 "$work/fuzz.log"
    echo "   crash input kept in $work/artifacts/"
    failed+=("$t")
    continue
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/fuzz.log" | sed 's/^/   /'
  echo "   corpus: $(ls "$work/corpus" | wc -l) inputs"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz failures: ${failed[*]}"
  exit 1
fi
echo "all fuzz targets ran ${seconds}s each without a fault"
