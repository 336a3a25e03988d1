# Sourced by a shell test (CTest SKIP_RETURN_CODE 77) whose machine may lack what it needs:
#   skip_missing WHAT...   says what is missing and skips the test (exit 77); under CI=true it
#                          fails instead (exit 1), so that a CI machine cannot lose the test
#                          unnoticed. The shell twin of tests/support/missing.h.
skip_missing() {
  if [ "${CI:-}" = true ]; then
    echo "missing under CI=true: $*" >&2
    exit 1
  fi
  echo "missing: $*: skipped"
  exit 77
}
