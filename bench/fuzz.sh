#!/usr/bin/env bash
# Runs each fuzz target of the sanitizer build for SECONDS (default 60), starting from a scratch
# copy of its seed corpus, and prints per target the inputs run, the corpus it grew to and whether
# it crashed. A crash's input and log are kept (their folder is printed); the exit status is 1
# then. Not part of the tests, which run the seed corpora only.
#   bench/fuzz.sh [SECONDS] [TARGET...]    TARGET: text, mask, clipboard_block, ... (default all)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
bash scripts/build.sh --sanitize >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" _fuzz.cpp)"); done
fi

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp
export QT_QPA_PLATFORM=offscreen
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

failed=0
printf '%-18s %12s %10s %8s  %s\n' target executions corpus seconds result
for name in "${targets[@]}"; do
  work=$(mktemp -d "/tmp/ombrell-fuzz-$name-XXXXXX")
  mkdir "$work/corpus"
  cp tests/fuzz/corpus/"$name"/* "$work/corpus/"
  start=$(date +%s)
  if build-asan/tests/fuzz/fuzz_"$name" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1; then
    result=clean
  else
    result="CRASH: kept in $work"
    failed=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n1)
  printf '%-18s %12s %10s %8s  %s\n' "$name" "${runs:-?}" "$(ls "$work/corpus" | wc -l)" \
    "$(($(date +%s) - start))" "$result"
  [ "$result" = clean ] && rm -rf "$work"
done
exit $failed
