#!/usr/bin/env bash
# Times TFindFile walking 200,000 files in 20,000 folders against `find -type f` (with whole
# records, and with names only as a folder's expansion walks), and 100,000 TSearchFile look-ups of
# known names against a plain stat loop, on a warm cache.
#   bench/walk.sh [DIR]     DIR: where the tree is built (kept for the next run); default: a
#                           temporary folder removed at the end.
# BUILD_DIR selects the build tree (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
bench=$build_dir/bench/walk_bench
if [[ ! -x $bench ]]; then
  cmake -S . -B "$build_dir" -G Ninja >/dev/null
  cmake --build "$build_dir" --target walk_bench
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
