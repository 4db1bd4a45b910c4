#!/usr/bin/env bash
# The target list's filters side by side with no filters, in one run: a folder's expansion into a
# list of a million files without filters, and the same million with twenty name patterns and two
# folders left out beside them (one of 100,000 files; the folders opened in them are counted: the
# target is none); then the settings' first save, load and save of a change with 1,000 protected
# folders (target: under 50 ms each).
#   bench/filters.sh [DIR]   DIR: where the tree is built (kept for the next run); default: a
#                            temporary folder removed at the end.
# BUILD_DIR selects the build tree (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
bench=$build_dir/bench/target_filter_bench
if [[ ! -x $bench ]]; then
  cmake -S . -B "$build_dir" -G Ninja >/dev/null
  cmake --build "$build_dir" --target target_filter_bench
fi
if [[ $# -ge 1 ]]; then
  tree=$1/ombrell-filter-tree
else
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  tree=$scratch/ombrell-filter-tree
fi
if [[ ! -f $tree.complete ]]; then
  echo "building 1,100,100 files in $tree ..."
  rm -rf "$tree"
  "$bench" make "$tree"
  touch "$tree.complete"
fi

# Warm the cache, then take turns, so that both meet the same load on the machine.
"$bench" add "$tree" plain 1 >/dev/null
"$bench" add "$tree" filtered 1 >/dev/null
plain_runs=()
filtered_runs=()
plain_cpus=()
filtered_cpus=()
for _ in 1 2 3 4 5 6 7 8 9; do
  read -r plain_files seconds _ cpu < <("$bench" add "$tree" plain 1)
  plain_runs+=("$seconds")
  plain_cpus+=("$cpu")
  read -r filtered_files seconds opened cpu < <("$bench" add "$tree" filtered 1)
  filtered_runs+=("$seconds")
  filtered_cpus+=("$cpu")
done
best() { printf '%s\n' "$@" | sort -g | head -n 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
plain=$(best "${plain_runs[@]}")
filtered=$(best "${filtered_runs[@]}")
plain_cpu=$(best "${plain_cpus[@]}")
filtered_cpu=$(best "${filtered_cpus[@]}")
printf '%-44s %10s %10s %8s\n' "" "filtered" "plain" "ratio"
printf '%-44s %10s %10s %8s   (%s vs %s files; target <= 1.1)\n' "1,000,000 files into the list, wall (s)" \
  "$filtered" "$plain" "$(ratio "$filtered" "$plain")" "$filtered_files" "$plain_files"
printf '%-44s %10s %10s %8s\n' "  processor time of all threads (s)" "$filtered_cpu" "$plain_cpu" \
  "$(ratio "$filtered_cpu" "$plain_cpu")"
printf '%-44s %10s   (target 0)\n' "folders opened in those left out" "$opened"

read -r loaded first load change < <("$bench" settings "$(dirname "$tree")/ombrell-settings-bench")
rm -rf "$(dirname "$tree")/ombrell-settings-bench"
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }
printf '\n%-44s %10s   (%s protected folders found again; target < 50 ms each)\n' "settings with 1,000 protected folders" "ms" "$loaded"
printf '%-44s %10s\n' "  first save" "$(ms "$first")" "  load, folders looked up" "$(ms "$load")" \
  "  save of one change" "$(ms "$change")"
