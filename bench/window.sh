#!/usr/bin/env bash
# Window benchmarks side by side (see bench/window_bench.cpp and bench/search_window_bench.cpp).
# Usage: bench/window.sh [build dir] [window_bench args...]; WORK_DIR (default /tmp/ombrell-bench)
# keeps the generated trees, the same as bench/engine.sh's.
# Keep one of each group, 100,000 rows in content groups of three (15-core machine, RelWithDebInfo):
#   76 ms, the progress bar moved 647 times and was back at 0, Timer1 ticked during it, and the
#   worst lateness of a 100 ms tick was 0.0 ms; 1,000,000 rows: 193 ms, worst lateness 12.5 ms.
#   Since the bar is paced (at most ten values a second, none at once): 10 ms, the bar moved 0 times.
# Expanding 200,000 files in 200 folders: 150-230 ms into ListBox1 (250-275 ms before the walk read
#   folders ahead), the bare walk 85 ms with whole records (315 ms), 19 ms with names only; the
#   list's own work is now most of the expansion.
# From 検索開始 to the sorted list against ombrell-scan on the same tree, warm: whole-file mode on
#   100,000 files 1.96x before (784 ms against 400 ms: the progress bar repainted at every pixel it
#   moved, 130 ms a pass over 100,000 items, and every result row was told to the view by itself),
#   now 0.90-1.09x (340-360 ms against 350-400 ms; the machine was shared, so both vary); size mode
#   on 1,000,000 files 0.97x before, now 0.55-0.96x (1.2-1.5 s against 1.6-2.2 s).
# The verdict cache in the window, 100,000 files, warm: the whole-file search that writes it 340 ms,
#   the next ones from it 120-150 ms against 110-170 ms for the size mode (0.9-1.1x), the same rows.
set -euo pipefail
# The trees are made minutes before they are searched: their files are taken as if the kernel had
# written their pages back (the program itself waits for twice that time before it records a file).
export OMBRELL_DIRTY_PAGE_WINDOW_CENTISECS=${OMBRELL_DIRTY_PAGE_WINDOW_CENTISECS:-0}
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
work=${WORK_DIR:-/tmp/ombrell-bench}
[ -d "$build" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target window_bench search_window_bench gen_tree ombrell-scan >/dev/null
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$build/bench/window_bench" "$@"

mkdir -p "$work"
[ -d "$work/tree100k" ] || { echo "generating $work/tree100k ..."; "$build/bench/gen_tree" "$work/tree100k" 100000 64 7; }
[ -d "$work/tree1m" ] || { echo "generating $work/tree1m (takes a while) ..."; "$build/bench/gen_tree" "$work/tree1m" 1000000 4 11; }
"$build/bench/search_window_bench" "$build/app/ombrell-scan" "$work/tree100k" whole
"$build/bench/search_window_bench" "$build/app/ombrell-scan" "$work/tree100k" cache
"$build/bench/search_window_bench" "$build/app/ombrell-scan" "$work/tree1m" size
