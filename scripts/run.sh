#!/usr/bin/env bash
# Builds the program alone (the window, ombrell-scan, ombrell-clipboard and their resources; no
# tests, no benchmarks) in build-run/ and starts the window. Arguments go to the window: files and
# folders to put in its target list, relative to the folder run.sh was started in.
# Without a display to show the window on, it says so in one line and exits 1 before anything else.
set -euo pipefail
caller=$PWD  # the window starts here, so that relative paths in the arguments mean what they say
cd "$(dirname "$0")/.."
repo=$PWD

# Why no window could be shown, or nothing when one can.
no_display_reason() {
  local wayland_socket=
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    wayland_socket=$WAYLAND_DISPLAY
    [[ $wayland_socket == /* ]] || wayland_socket=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/$wayland_socket
  fi
  if [ -n "${DISPLAY:-}" ] && x_display_answers; then
    return
  fi
  # Qt draws on Wayland itself only with its Wayland platform plugin (qt6-wayland); otherwise it
  # needs an X display (XWayland's, on a Wayland desktop).
  if [ -S "$wayland_socket" ] && compgen -G '/usr/lib/*/qt6/plugins/platforms/libqwayland-*.so' >/dev/null; then
    return
  fi
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "DISPLAY and WAYLAND_DISPLAY are unset"
  elif [ -n "${DISPLAY:-}" ]; then
    echo "the X display $DISPLAY cannot be reached"
  elif [ -S "$wayland_socket" ]; then
    echo "Wayland without an X display needs Qt's Wayland platform (qt6-wayland)"
  else
    echo "the Wayland display $WAYLAND_DISPLAY cannot be reached"
  fi
}

# True when the X server named by DISPLAY accepts us. xdpyinfo (x11-utils) asks it; before the
# packages are installed, a local display's socket or a remote one's port has to do.
x_display_answers() {
  if command -v xdpyinfo >/dev/null; then
    timeout 10 xdpyinfo >/dev/null 2>&1
    return
  fi
  local host=${DISPLAY%%:*} number=${DISPLAY#*:}
  number=${number%%.*}
  [[ $number =~ ^[0-9]+$ ]] || return 1
  if [ -z "$host" ] || [ "$host" = unix ]; then
    [ -S "/tmp/.X11-unix/X$number" ]
  else
    timeout 10 bash -c 'exec 3<>"/dev/tcp/$1/$2"' _ "$host" "$((6000 + 10#$number))" 2>/dev/null
  fi
}

reason=$(no_display_reason)
if [ -n "$reason" ]; then
  hint=
  command -v xvfb-run >/dev/null || hint=" (bash scripts/install-deps.sh installs xvfb-run)"
  echo "run.sh: no display to show the window on ($reason): try it headless with" \
    "'xvfb-run -a bash scripts/run.sh'$hint, or take a picture of it with 'bash scripts/screenshot.sh'" >&2
  exit 1
fi

bash scripts/install-deps.sh
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DOMBRELL_BENCH=OFF >/dev/null
cmake --build build-run --parallel "$(nproc)"
cd "$caller"
exec "$repo/build-run/app/ombrell" "$@"
