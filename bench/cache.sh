#!/usr/bin/env bash
# The verdict cache side by side with the size mode and with content runs that read everything
# (bench/verdict_cache_bench.cpp: wall time and the process's I/O counters from /proc/self/io).
# Targets: a second whole-file run of the unchanged 100,000-file tree within 1.2x the size mode
# warm and 1.3x cold, reading no file content; 1,000,000 files within 1.5x; the first run, which
# writes the cache, within 1.1x a run without it; at most 100 bytes per file on disk.
# Usage: bench/cache.sh [BUILD_DIR] [WORK_DIR]   RUNS=N (3), COLD=1 also drops the page cache
# before every run (root), or evicts the tree's files where that is refused.
# Figures on the shared 15-core machine (RelWithDebInfo, ext4, warm, load 3-5; medians of 5 rounds
# for 100,000 files and 3 for 1,000,000; the benchmark's process caps its heaps as the program does):
#   100,000 files: size 0.094 s; whole without the cache 0.29 s; first run 0.31 s (1.06x, rounds
#   1.05-1.14; its rows 0.99x); next run 0.093 s (1.00x size), 2.9 MB read (the store); 29 bytes
#   per file. Block 4096: first run 1.08x, next run 2.6x size against 3.2x without the cache;
#   36 bytes per file.
#   1,000,000 files: size 1.15 s; whole without the cache 3.02 s; first run 3.19 s (1.07x, rounds
#   1.03-1.08; its rows 1.00x); next run 1.12 s (0.97x size); 34 bytes per file. Block 4096: first
#   run 1.16x, next run 2.31 s against 2.49 s without the cache.
#   Two files against a store of 1,000,000 rows of their file system: 0.01 s and 18 MB at most, as
#   without the cache (17 MB); reading the store whole took 0.33-0.35 s and 146 MB.
set -euo pipefail
# The trees are made minutes before they are searched: their files are taken as if the kernel had
# written their pages back (the program itself waits for twice that time before it records a file).
export OMBRELL_DIRTY_PAGE_WINDOW_CENTISECS=${OMBRELL_DIRTY_PAGE_WINDOW_CENTISECS:-0}
cd "$(dirname "$0")/.."
build=${1:-build}
work=${2:-/tmp/ombrell-bench}
runs=${RUNS:-3}
bench=$build/bench/verdict_cache_bench
gen=$build/bench/gen_tree
if [ ! -x "$bench" ] || [ ! -x "$gen" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target verdict_cache_bench gen_tree
fi
mkdir -p "$work"
[ -d "$work/tree100k" ] || { echo "generating $work/tree100k ..."; "$gen" "$work/tree100k" 100000 64 7; }
[ -d "$work/tree1m" ] || { echo "generating $work/tree1m (takes a while) ..."; "$gen" "$work/tree1m" 1000000 4 11; }
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
"$bench" "$work/tree100k" "$runs"
if [ "${COLD:-0}" = 1 ]; then "$bench" "$work/tree100k" 1 cold; fi
"$bench" "$work/tree1m" "$(( runs > 1 ? 2 : 1 ))"

# A small search against a large store: two files of the 1,000,000-file tree's file system, whose
# store holds all of its files (they are looked up one by one, not read whole), without and with
# the cache, taking turns; wall time and peak memory of each ombrell-scan run.
scan=$build/app/ombrell-scan
[ -x "$scan" ] || cmake --build "$build" --target ombrell-scan
store=$work/store1m
mapfile -t two < <(find "$work/tree1m" -type f | head -n 2)
rm -rf "$store"
"$scan" --mode content --block whole --cache --cache-dir "$store" "$work/tree1m" >/dev/null
echo "two files against a store of the tree1m file system ($(du -m "$store" | cut -f1) MB):"
for round in $(seq "$runs"); do
  for cached in 0 1; do
    args=(--mode content --block whole)
    [ "$cached" = 1 ] && args+=(--cache --cache-dir "$store")
    /usr/bin/time -f "  round $round, $([ "$cached" = 1 ] && echo "with the cache   " || echo "without the cache"): %e s, %M KB at most" \
      "$scan" "${args[@]}" "${two[@]}" >/dev/null
  done
done
rm -rf "$store"
