#!/usr/bin/env bash
# scripts/run.sh as a newcomer meets it, on a copy of the source tree made of links (so that its
# build-run/ lands in a scratch folder): cmake and the package installer are stand-ins that record
# what they were asked.
#   run_test.sh no-display <source dir>   without a display: one line naming the ways out, exit 1,
#                                         nothing installed, configured or built
#   run_test.sh program-alone <source dir> with a display: the build named holds the window,
#                                         ombrell-scan and ombrell-clipboard and nothing of the tests
#                                         or benchmarks, and the window starts with the arguments in
#                                         the folder run.sh was started in
set -euo pipefail
what=$1
source_dir=$(cd "$2" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

scratch=$(mktemp -d)
silent_pid=
cleanup() {
  [ -z "$silent_pid" ] || kill "$silent_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
src=$scratch/src
record=$scratch/record
mkdir -p "$src/scripts" "$scratch/bin"
: >"$record"
for entry in "$source_dir"/* "$source_dir"/.clang-format; do
  name=${entry##*/}
  case $name in build* | scripts) continue ;; esac
  ln -s "$entry" "$src/$name"
done
for script in "$source_dir"/scripts/*; do ln -s "$script" "$src/scripts/${script##*/}"; done
rm "$src/scripts/install-deps.sh"
printf '#!/usr/bin/env bash\necho install-deps >>%q\n' "$record" >"$src/scripts/install-deps.sh"

# cmake: configures for real; a build writes the commands it would run and puts a stand-in window
# program where the real one would be.
real_cmake=$(command -v cmake)
cat >"$scratch/bin/cmake" <<STUB
#!/usr/bin/env bash
echo "cmake \$*" >>$(printf %q "$record")
[ "\${1:-}" = --build ] || exec $(printf %q "$real_cmake") "\$@"
build=\$2
shift 2
targets=()
while [ \$# -gt 0 ]; do
  case \$1 in
    --parallel | -j) shift 2 ;;
    --target | -t) shift; while [ \$# -gt 0 ] && [ "\${1#-}" = "\$1" ]; do targets+=("\$1"); shift; done ;;
    *) echo "cmake stand-in: unknown build option \$1" >&2; exit 2 ;;
  esac
done
ninja -C "\$build" -t commands "\${targets[@]:-all}" >$(printf %q "$scratch/commands")
mkdir -p "\$build/app"
printf '#!/usr/bin/env bash\necho "window in \$PWD: \$*" >>%q\n' $(printf %q "$record") >"\$build/app/ombrell"
chmod +x "\$build/app/ombrell"
STUB
chmod +x "$scratch/bin/cmake"
export PATH=$scratch/bin:$PATH

# Runs run.sh in the environment given (VAR=value ..., or -u VAR to unset), keeping its output.
run() {
  local status=0
  env "$@" bash "$src/scripts/run.sh" first second >"$scratch/out" 2>"$scratch/err" || status=$?
  echo "$status"
}

check_no_display() {
  local label=$1
  shift
  : >"$record"
  local status
  status=$(run "$@")
  [ "$status" = 1 ] || fail "$label: exit $status, expected 1 ($(cat "$scratch/err"))"
  [ ! -s "$scratch/out" ] || fail "$label: wrote to stdout: $(cat "$scratch/out")"
  [ "$(wc -l <"$scratch/err")" = 1 ] || fail "$label: not one line: $(cat "$scratch/err")"
  grep -qF "xvfb-run -a bash scripts/run.sh" "$scratch/err" || fail "$label: no headless way out: $(cat "$scratch/err")"
  grep -qF "scripts/screenshot.sh" "$scratch/err" || fail "$label: no picture way out: $(cat "$scratch/err")"
  [ ! -s "$record" ] || fail "$label: spent time before saying so: $(cat "$record")"
  [ ! -e "$src/build-run" ] || fail "$label: made build-run/"
  echo "ok: $label: $(cat "$scratch/err")"
}

# A display number with no X server behind it, and a folder of tools without xdpyinfo.
free_display() {
  local n
  for ((n = 9000 + RANDOM % 500; ; n++)); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { echo ":$n"; return; }
  done
}

case $what in
  no-display)
    gone=$(free_display)
    mkdir -p "$scratch/no-xdpyinfo"
    for tool in bash env dirname id timeout cat; do ln -s "$(command -v "$tool")" "$scratch/no-xdpyinfo/$tool"; done
    ln -s "$scratch/bin/cmake" "$scratch/no-xdpyinfo/cmake"
    check_no_display "neither variable" -u DISPLAY -u WAYLAND_DISPLAY
    check_no_display "both empty" DISPLAY= WAYLAND_DISPLAY=
    check_no_display "an X display with no server" -u WAYLAND_DISPLAY DISPLAY="$gone"
    check_no_display "an X display that is no number" -u WAYLAND_DISPLAY DISPLAY=:x
    check_no_display "a Wayland display with no socket" -u DISPLAY WAYLAND_DISPLAY=ombrell-none-$$ \
      XDG_RUNTIME_DIR="$scratch"
    check_no_display "neither answers" DISPLAY="$gone" WAYLAND_DISPLAY=ombrell-none-$$ XDG_RUNTIME_DIR="$scratch"
    check_no_display "no server, no xdpyinfo to ask" -u WAYLAND_DISPLAY DISPLAY="$gone" PATH="$scratch/no-xdpyinfo"
    check_no_display "a remote display that is no number, no xdpyinfo" -u WAYLAND_DISPLAY DISPLAY=localhost:x \
      PATH="$scratch/no-xdpyinfo"
    # An X server that takes the connection and never answers must not hold run.sh up for long.
    python3 -c '
import random, socket, sys, time
s = socket.socket()
for port in random.sample(range(6100, 6900), 800):
    try:
        s.bind(("127.0.0.1", port))
        break
    except OSError:
        continue
s.listen(1)
print(port - 6000, flush=True)
time.sleep(60)' >"$scratch/silent-display" &
    silent_pid=$!
    until [ -s "$scratch/silent-display" ]; do sleep 0.1; done
    started=$SECONDS
    check_no_display "an X server that never answers" -u WAYLAND_DISPLAY DISPLAY="127.0.0.1:$(cat "$scratch/silent-display")"
    kill "$silent_pid" 2>/dev/null || true
    silent_pid=
    ((SECONDS - started < 30)) || fail "waited $((SECONDS - started)) s on a silent X server"
    # A Wayland socket is of no use to a Qt without its Wayland platform (what install-deps.sh gives).
    if ! compgen -G '/usr/lib/*/qt6/plugins/platforms/libqwayland-*.so' >/dev/null; then
      python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$scratch/wayland-0"
      check_no_display "a Wayland socket and no X display" -u DISPLAY WAYLAND_DISPLAY=wayland-0 XDG_RUNTIME_DIR="$scratch"
    fi
    ;;
  program-alone)
    # Started from another folder, with CI=true (which makes a test build insist on every test tool).
    mkdir "$scratch/elsewhere"
    status=$(cd "$scratch/elsewhere" && xvfb-run -a -s "-screen 0 640x480x24" env -u WAYLAND_DISPLAY CI=true \
      bash -c 'bash "$1" first second >"$2/out" 2>"$2/err"; echo $?' _ "$src/scripts/run.sh" "$scratch")
    [ "$status" = 0 ] || fail "run.sh exited $status: $(cat "$scratch/err")"
    grep -qx "install-deps" "$record" || fail "the packages were not installed first"
    [ -s "$scratch/commands" ] || fail "nothing was built: $(cat "$record")"
    outputs=$(grep -oE -- '-o [^ ]+' "$scratch/commands" | cut -c4-)
    for program in app/ombrell app/ombrell-scan app/ombrell-clipboard; do
      grep -qx "$program" <<<"$outputs" || fail "$program is not built"
    done
    sed "s|$scratch/src/||g" "$scratch/commands" | grep -E '(^|[ /"])(tests|bench)/' >"$scratch/extra" || true
    [ ! -s "$scratch/extra" ] || fail "the build holds tests or benchmarks: $(head -3 "$scratch/extra")"
    grep -qxF "window in $scratch/elsewhere: first second" "$record" ||
      fail "the window was not started in the caller's folder with the arguments: $(cat "$record")"
    echo "ok: $(grep -c . "$scratch/commands") build steps, none of tests or benchmarks"
    ;;
  *) fail "unknown case $what" ;;
esac
