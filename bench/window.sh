#!/usr/bin/env bash
# Window benchmarks side by side (see bench/window_bench.cpp). Usage: bench/window.sh [build dir] [args...]
# Keep one of each group, 100,000 rows in content groups of three (15-core machine, RelWithDebInfo):
#   76 ms, the progress bar moved 647 times and was back at 0, Timer1 ticked during it, and the
#   worst lateness of a 100 ms tick was 0.0 ms; 1,000,000 rows: 193 ms, worst lateness 12.5 ms.
# Expanding 200,000 files in 200 folders: 150-230 ms into ListBox1 (250-275 ms before the walk read
#   folders ahead), the bare walk 85 ms with whole records (315 ms), 19 ms with names only; the
#   list's own work is now most of the expansion.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
[ -d "$build" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target window_bench >/dev/null
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/window_bench" "$@"
