#!/usr/bin/env bash
# Starts the window on a virtual X display, fills it from a fixture folder, runs a search and saves
# a screenshot. Usage: scripts/screenshot.sh [out.png] [mode 1-7] [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
out=${1:-screenshot.png}
mode=${2:-3}
build=${3:-build}
[ -d "$build" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target window_screenshot >/dev/null

fixture=$(mktemp -d)
trap 'rm -rf "$fixture"' EXIT
mkdir -p "$fixture/写真" "$fixture/docs/old"
printf 'same content\n' > "$fixture/写真/旅行.txt"
printf 'same content\n' > "$fixture/docs/旅行.txt"
printf 'same content\n' > "$fixture/docs/old/copy.txt"
printf 'other\n' > "$fixture/docs/readme.md"
printf 'other\n' > "$fixture/docs/old/readme.md"
printf 'unique bytes\n' > "$fixture/notes.log"

QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" "$build/bench/window_screenshot" "$fixture" "$out" "$mode"
