#!/usr/bin/env bash
# What a screen reader hears of one search: the window on an accessibility bus of its own (at-spi2
# under a private session bus and X server), a size-mode search of /usr/share, and a minimal
# client (python3-pyatspi) counting the value-change events the window sends.
# Usage: bench/a11y.sh [build dir] [tree=/usr/share] [mode=size]
# Size mode on /usr/share (57,742 files): 2,600 value changes before the progress bar was paced
#   (one per pixel it moved, on every pass; the run took 450-630 ms), now 0 to 2 (the run 135-210
#   ms: the bar shows a value at most ten times a second, never at once). Content mode, cold
#   cache (4.9 s): 3.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tree=${2:-/usr/share}
mode=${3:-size}
for tool in Xvfb dbus-run-session /usr/libexec/at-spi-bus-launcher; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "python3-pyatspi is missing" >&2; exit 1; }
[ -d "$build" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target a11y_progress_bench >/dev/null

display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

export DISPLAY=":$display" QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
dbus-run-session -- "$build/bench/a11y_progress_bench" "$PWD/bench/a11y_value_events.py" "$tree" "$mode"
