#!/usr/bin/env bash
# Times TFindFile walking 200,000 files in 20,000 folders against `find -type f` (with whole
# records, and with names only as a folder's expansion walks), and 100,000 TSearchFile look-ups of
# known names against a plain stat loop, on a warm cache; then ombrell-scan's whole-file mode on
# chains of 10,000 and 30,000 folders with one file in each (paths up to 60,000 bytes) against
# `find DIR -type f | wc -l`, with the peak memory of each.
#   bench/walk.sh [DIR]     DIR: where the tree is built (kept for the next run); default: a
#                           temporary folder removed at the end.
# BUILD_DIR selects the build tree (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
bench=$build_dir/bench/walk_bench
scan=$build_dir/app/ombrell-scan
if [[ ! -x $bench || ! -x $scan ]]; then
  cmake -S . -B "$build_dir" -G Ninja >/dev/null
  cmake --build "$build_dir" --target walk_bench ombrell-scan
fi

if [[ $# -ge 1 ]]; then
  tree=$1/ombrell-walk-tree
else
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  tree=$scratch/ombrell-walk-tree
fi
if [[ ! -f $tree.complete ]]; then
  echo "building the tree in $tree ..."
  rm -rf "$tree"
  "$bench" make "$tree"
  touch "$tree.complete"
fi

now() { date +%s.%N; }
seconds_of() {  # wall time of "$@" in seconds
  local start
  start=$(now)
  "$@" >/dev/null
  awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'
}
best() { printf '%s\n' "$@" | sort -g | head -n 1; }
count_with_find() { find "$tree" -type f | wc -l; }

# Warm the cache.
count_with_find >/dev/null
"$bench" walk "$tree" 1 >/dev/null

# The walks take turns, so that all meet the same load on the machine; best of five each.
find_files=$(count_with_find)
find_runs=()
walk_runs=()
names_runs=()
for _ in 1 2 3 4 5; do
  find_runs+=("$(seconds_of count_with_find)")
  read -r walk_files seconds _ < <("$bench" walk "$tree" 1)
  walk_runs+=("$seconds")
  read -r names_files seconds _ < <("$bench" walk "$tree" 1 names)
  names_runs+=("$seconds")
done
find_seconds=$(best "${find_runs[@]}")
walk_seconds=$(best "${walk_runs[@]}")
names_seconds=$(best "${names_runs[@]}")
read -r found search_seconds statted stat_seconds < <("$bench" lookup "$tree" 100000)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-34s %10s %10s %8s\n' "" "ours (s)" "base (s)" "ratio"
printf '%-34s %10s %10s %8s   (%s vs %s files; target <= 0.75)\n' "walk: TFindFile vs find -type f" \
  "$walk_seconds" "$find_seconds" "$(ratio "$walk_seconds" "$find_seconds")" "$walk_files" "$find_files"
printf '%-34s %10s %10s %8s   (%s vs %s files; target <= 0.5)\n' "walk, names only, vs find -type f" \
  "$names_seconds" "$find_seconds" "$(ratio "$names_seconds" "$find_seconds")" "$names_files" "$find_files"
printf '%-34s %10s %10s %8s   (%s vs %s found; target <= 2)\n' "100000 look-ups: TSearchFile vs stat" \
  "$search_seconds" "$stat_seconds" "$(ratio "$search_seconds" "$stat_seconds")" "$found" "$statted"

# Deep chains: whole files compared (all of one size and content: one group) against find.
peak_kib() {  # peak resident memory of "$@" in KiB
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}
for depth in 10000 30000; do
  chain=$(dirname "$tree")/ombrell-chain-$depth
  if [[ ! -f $chain.complete ]]; then
    echo "building a chain of $depth folders in $chain ..."
    rm -rf "$chain"
    "$bench" deep "$chain" "$depth"
    touch "$chain.complete"
  fi
done
printf '\n%-34s %10s %10s %8s %12s %12s\n' "whole files on a chain" "ours (s)" "find (s)" "ratio" \
  "ours (MiB)" "find (MiB)"
for depth in 10000 30000; do
  chain=$(dirname "$tree")/ombrell-chain-$depth
  count_chain() { find "$chain" -type f | wc -l; }
  scan_chain() { "$scan" --mode content --block whole "$chain"; }
  count_chain >/dev/null
  scan_chain >/dev/null
  found=$(count_chain)
  rows=$(scan_chain | wc -l)
  find_runs=()
  scan_runs=()
  for _ in 1 2 3; do
    find_runs+=("$(seconds_of count_chain)")
    scan_runs+=("$(seconds_of scan_chain)")
  done
  find_seconds=$(best "${find_runs[@]}")
  scan_seconds=$(best "${scan_runs[@]}")
  scan_kib=$(peak_kib "$scan" --mode content --block whole "$chain")
  find_kib=$(peak_kib find "$chain" -type f)
  printf '%-34s %10s %10s %8s %12s %12s   (%s vs %s files; target <= 3)\n' "$depth levels" \
    "$scan_seconds" "$find_seconds" "$(ratio "$scan_seconds" "$find_seconds")" \
    "$((scan_kib / 1024))" "$((find_kib / 1024))" "$rows" "$found"
done
