#!/usr/bin/env bash
# Makes the Debian package from the build tree, then installs and purges it in a scratch root.
#   deb_install_test.sh <build dir> <version>
set -euo pipefail
build=$1 version=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== cpack -G DEB"
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack did not make the package"
fi
deb=$(find "$work/out" -maxdepth 1 -name "ombrell_${version}_*.deb" | head -n1)
[ -n "$deb" ] || fail "no ombrell_${version}_*.deb in $work/out"

echo "== control fields"
[ "$(dpkg-deb -f "$deb" Package)" = ombrell ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6gui6 libqt6core6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
if dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -q .; then
  fail "files outside /usr: $(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/')"
fi

# Every check of the installed tree, run after the install.
check_tree() {
  local root=$1
  local private=$root/usr/lib/ombrell
  [ -f "$private/help.htm" ] || fail "help.htm not installed"
  local desktop=$root/usr/share/applications/ombrell.desktop
  [ -f "$desktop" ] || fail "desktop file not installed"
  desktop-file-validate "$desktop" || fail "installed desktop file is not valid"
  # Files and folders chosen with the file manager's "Open With" come in as a drop; it is offered
  # for folders, without becoming what opens them: the package sets no default application.
  grep -qx 'Exec=ombrell %F' "$desktop" || fail "desktop file does not start ombrell with the chosen paths"
  grep -qx 'MimeType=inode/directory;' "$desktop" || fail "desktop file is not offered for folders"
  if dpkg-deb -c "$deb" | awk '{print $6}' | grep -Eq '(mimeapps\.list|defaults\.list)$'; then
    fail "the package sets a default application"
  fi
  # The copyright file Debian policy asks of every package.
  local copyright=$root/usr/share/doc/ombrell/copyright
  [ -f "$copyright" ] || fail "no /usr/share/doc/ombrell/copyright"
  grep -q '^Files: \*' "$copyright" && grep -q '^Copyright: ' "$copyright" && grep -q '^License: ' "$copyright" ||
    fail "the copyright file names no copyright or licence: $(cat "$copyright")"
  grep -qx 'Icon=ombrell' "$desktop" || fail "desktop file does not name the icon"
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/ombrell.svg" ] || fail "scalable icon missing"
  [ -f "$root/usr/share/icons/hicolor/48x48/apps/ombrell.png" ] || fail "48x48 icon missing"
  [ -L "$root/usr/bin/ombrell" ] || fail "usr/bin/ombrell is not a link"
  local program
  program=$(cd "$root/usr/bin" && readlink -f ombrell)
  [ "$program" = "$(readlink -f "$private/ombrell")" ] || fail "usr/bin/ombrell leads to $program"
  [ -x "$program" ] || fail "the program is not executable"
  # The help command opens help.htm beside the resolved program.
  [ -f "$(dirname "$program")/help.htm" ] || fail "no help.htm beside the program"
  # The copied file list outlives the program through the keeper it finds beside itself.
  [ -x "$(dirname "$program")/ombrell-clipboard" ] || fail "no ombrell-clipboard beside the program"
  if ldd "$program" | grep -q 'not found'; then fail "unresolved libraries: $(ldd "$program" | grep 'not found')"; fi
  [ -x "$root/usr/bin/ombrell-scan" ] || fail "ombrell-scan not installed"
}

if [ "$(id -u)" -ne 0 ]; then
  echo "== not root: extracting instead of installing with dpkg"
  dpkg-deb -x "$deb" "$work/extract"
  check_tree "$work/extract"
  echo "PASS (install and removal through dpkg need root)"
  exit 0
fi

echo "== dpkg --root install"
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The scratch root has none of the Qt packages, so their absence is allowed here.
dpkg --root="$root" --force-depends -i "$deb" >"$work/dpkg-install.log" 2>&1 || {
  cat "$work/dpkg-install.log" >&2
  fail "dpkg could not install the package"
}
dpkg --root="$root" -s ombrell | grep -qx 'Status: install ok installed' || fail "dpkg does not list it installed"
check_tree "$root"
listed=$(dpkg --root="$root" -L ombrell)
grep -qx '/usr/lib/ombrell/help.htm' <<<"$listed" || fail "dpkg -L lacks help.htm"

echo "== dpkg --root purge"
dpkg --root="$root" --purge ombrell >"$work/dpkg-purge.log" 2>&1 || {
  cat "$work/dpkg-purge.log" >&2
  fail "dpkg could not remove the package"
}
if dpkg --root="$root" -s ombrell 2>/dev/null | grep -q 'Status: install ok installed'; then
  fail "still listed as installed"
fi
for path in usr/bin/ombrell usr/bin/ombrell-scan usr/lib/ombrell usr/share/applications/ombrell.desktop \
  usr/share/icons/hicolor/scalable/apps/ombrell.svg usr/share/icons/hicolor/48x48/apps/ombrell.png \
  usr/share/doc/ombrell/copyright; do
  if [ -e "$root/$path" ] || [ -L "$root/$path" ]; then fail "$path left behind"; fi
done
echo "PASS"
