#!/usr/bin/env bash
# Side-by-side figures for the search engine, on a warm cache:
#   1. content mode, block 4096, on 100,000 files against jdupes -r -T -T (first 4 KiB only);
#   2. every other mode on 1,000,000 files against find -printf | sort -n;
#   3. the comparison phase alone, 100,000 against 1,000,000 files;
#   4. peak memory per file of a 1,000,000-file run, beyond the path itself.
# Usage: bench/engine.sh [BUILD_DIR] [WORK_DIR]   (trees are generated once into WORK_DIR)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
work=${2:-/tmp/ombrell-bench}
scan=$build/app/ombrell-scan
gen=$build/bench/gen_tree
compare=$build/bench/engine_compare
small=$work/tree100k
large=$work/tree1m

if [ ! -x "$scan" ] || [ ! -x "$gen" ] || [ ! -x "$compare" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target ombrell-scan gen_tree engine_compare
fi
command -v jdupes >/dev/null || { echo "jdupes is not installed" >&2; exit 1; }
mkdir -p "$work"
[ -d "$small" ] || { echo "generating $small ..."; "$gen" "$small" 100000 64 7; }
[ -d "$large" ] || { echo "generating $large (takes a while) ..."; "$gen" "$large" 1000000 4 11; }

# Wall-clock seconds of a command, the best of three runs after one warm-up.
seconds() {
  "$@" >/dev/null 2>&1 || true
  local best=""
  for _ in 1 2 3; do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    if [ -z "$best" ] || [ $((end - start)) -lt "$best" ]; then best=$((end - start)); fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.2f", ns / 1e9 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

find_sort() { find "$1" -type f -printf '%s %p\n' | sort -n; }

echo "== content mode, block 4096, 100,000 files"
ours=$(seconds "$scan" --mode content --block 4096 "$small")
theirs=$(seconds jdupes -r -T -T -q "$small")
printf '%-28s %8s s\n' "ombrell-scan --mode content" "$ours" "jdupes -r -T -T" "$theirs"
printf '%-28s %8s (target >= 2)\n' "jdupes / ombrell-scan" "$(ratio "$theirs" "$ours")"

echo
echo "== other modes, 1,000,000 files (target: ombrell-scan / find|sort <= 2)"
reference=$(seconds find_sort "$large")
printf '%-28s %8s s\n' "find -printf | sort -n" "$reference"
for mode in name size date name-given ext date-given; do
  t=$(seconds "$scan" --mode "$mode" --fragment common1 "$large")
  printf '%-28s %8s s  ratio %s\n' "ombrell-scan --mode $mode" "$t" "$(ratio "$t" "$reference")"
done

echo
echo "== comparison phase alone (target: 1,000,000 <= 12 x 100,000)"
"$compare" 100000 1000000

echo
echo "== peak memory, 1,000,000 files"
files=$(find "$large" -type f | wc -l)
path_bytes=$(find "$(realpath "$large")" -type f -printf '%p\n' | LC_ALL=C awk '{ t += length($0) } END { printf "%.0f", t / NR }')
for mode in name size; do
  kib=$( { /usr/bin/time -f '%M' "$scan" --mode "$mode" "$large" >/dev/null; } 2>&1 | tail -1)
  per_file=$((kib * 1024 / files))
  printf '%-28s %8s KiB peak: %s bytes per file, %s beyond the path (average %s bytes; target < 300)\n' \
    "ombrell-scan --mode $mode" "$kib" "$per_file" "$((per_file - path_bytes))" "$path_bytes"
done
