#!/usr/bin/env bash
# Runs the test programs of the engine, the components and the platform ROUNDS times (default 20)
# with as many programs at once as there are cores, copies of the same program side by side, and
# reports every test that failed even once, with how often and the log of its first failure.
# A busy machine shakes out tests that depend on timing or on the threads' order. Not part of the
# tests; exit status 1 when anything failed.
#   bench/stress-tests.sh [ROUNDS] [BUILD_DIR]    JOBS=n sets the programs at once (default: cores)
# BUILD_DIR defaults to build/, which is built first; another folder is taken as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-20}
build=${2:-build}
jobs=${JOBS:-$(nproc)}
if [ "$build" = build ]; then
  bash scripts/build.sh >/dev/null
fi

mapfile -t programs < <(find "$build/tests" -maxdepth 1 -type f -executable \
  \( -name 'engine_*' -o -name 'components_*' -o -name 'platform_*' \) \( -name '*_test' -o -name '*_uitest' \) |
  sort)
[ ${#programs[@]} -gt 0 ] || {
  echo "no test programs in $build/tests" >&2
  exit 2
}

# The sanitizer build's tests run with the options tests/CMakeLists.txt gives them.
if grep -q '^OMBRELL_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp
fi

logs=$(mktemp -d /tmp/ombrell-stress-XXXXXX)
echo "${#programs[@]} programs x $rounds rounds, $jobs at once; logs in $logs"

# One run of one program, in the environment ctest gives it; its output goes to a log of its own.
run_one() {
  local program=$1 round=$2
  local log="$logs/$(basename "$program").$round.log"
  (cd "$build/tests" && env QT_QPA_PLATFORM=offscreen TZ=Asia/Tokyo \
    timeout 900 "./$(basename "$program")" --gtest_color=no >"$log" 2>&1) && rm -f "$log" ||
    echo "$?" >"$log.status"
}
export -f run_one
export logs build

# Program by program, all rounds of one next to each other: its copies run side by side.
start=$(date +%s)
for program in "${programs[@]}"; do
  for ((round = 1; round <= rounds; round++)); do
    printf '%s\0%s\0' "$program" "$round"
  done
done | xargs -0 -n 2 -P "$jobs" bash -c 'run_one "$0" "$1"'
seconds=$(($(date +%s) - start))

# Every failed test, with the number of runs it failed in and the first log that shows it.
declare -A failures=() first=()
shopt -s nullglob
for status in "$logs"/*.status; do
  log=${status%.status}
  program=$(basename "$log" | sed 's/\.[0-9]*\.log$//')
  mapfile -t failed < <(sed -n 's/^\[  FAILED  \] \([^ ,]*\.[^ ,]*\) (.*$/\1/p' "$log" | sort -u)
  # A run that ended without naming a failed test crashed, hung or could not start.
  [ ${#failed[@]} -gt 0 ] || failed=("$program: ended with status $(cat "$status") and no failed test named")
  for name in "${failed[@]}"; do
    failures[$name]=$((${failures[$name]:-0} + 1))
    [ -n "${first[$name]:-}" ] || first[$name]=$log
  done
done

echo "done in ${seconds} s"
if [ ${#failures[@]} -eq 0 ]; then
  echo "no test failed in $rounds rounds"
  rm -rf "$logs"
  exit 0
fi
echo "tests that failed (in how many of the $rounds runs, and the first log):"
while IFS= read -r name; do
  printf '  %s: %d   %s\n' "$name" "${failures[$name]}" "${first[$name]}"
done < <(printf '%s\n' "${!failures[@]}" | sort)
exit 1
