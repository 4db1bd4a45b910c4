#!/usr/bin/env bash
# The newcomer's wait: from a fresh clone of this repository's last commit (packages installed, no
# build folder) to the main window shown by `bash scripts/run.sh`, on an X server of its own.
# Prints the seconds of each round, those of a second start with the build in place, and the load of
# the machine when the round began.
#   bench/first-window.sh [ROUNDS]   (3 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
repo=$(pwd)
bash scripts/install-deps.sh

work=$(mktemp -d)
xvfb_pid=
window_pid=
cleanup() {
  [ -z "$window_pid" ] || kill "$window_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# An X server on a display number it picks itself.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for ((tries = 0; tries < 300; tries++)); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
DISPLAY=:$(head -1 "$work/display")
export DISPLAY
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

# Starts run.sh in the clone given and prints the seconds until its window is shown; the window is
# closed again (this runs in a subshell, so it ends its window itself on every way out).
seconds_to_window() {
  local clone=$1 log=$work/run-$2.log start shown
  start=$(date +%s.%N)
  bash "$clone/scripts/run.sh" >"$log" 2>&1 &
  window_pid=$!  # run.sh ends by becoming the window program
  if ! timeout 300 xdotool search --sync --onlyvisible --name '^Ombrell$' >/dev/null; then
    echo "$2: no window within 300 s; the end of its log:" >&2
    tail -5 "$log" >&2
    kill "$window_pid" 2>/dev/null || true
    exit 1
  fi
  shown=$(date +%s.%N)
  kill "$window_pid"
  wait "$window_pid" 2>/dev/null || true
  window_pid=
  awk -v a="$start" -v b="$shown" 'BEGIN { print b - a }'
}

echo "cores: $(nproc)"
for ((round = 1; round <= rounds; round++)); do
  clone=$work/clone-$round
  git clone -q "$repo" "$clone"
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  first=$(seconds_to_window "$clone" "$round-first")
  again=$(seconds_to_window "$clone" "$round-again")
  printf 'round %d: %.1f s from the clone to the window, %.1f s for a second start (load average %s at the start)\n' \
    "$round" "$first" "$again" "$load"
  rm -rf "$clone"
done
