#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Ombrell needs.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-dev llvm clang-format
  qt6-base-dev qt6-base-dev-tools libqt6svg6-dev qt6-image-formats-plugins qt6-qpa-plugins
  qt6-translations-l10n
  libgl-dev libxkbcommon-dev
  libgtest-dev libgmock-dev
  libxxhash-dev libxcb1-dev libsqlite3-dev
  fonts-ipafont-gothic fonts-noto-cjk
  xvfb xauth x11-utils imagemagick xdotool
  xdg-utils
  dbus dbus-x11
  at-spi2-core python3-pyatspi
  desktop-file-utils dpkg-dev file
  jdupes rdfind fdupes findutils time
  btrfs-progs dosfstools fusefat bindfs fuse3 mount python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
