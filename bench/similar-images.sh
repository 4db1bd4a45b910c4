#!/usr/bin/env bash
# The similar-picture mode on pictures made from Debian's wallpaper packages:
#   - quality: every wallpaper with its copies (scaled to 50 % and 25 %, JPEG quality 50 to 95, PNG
#     to JPEG and back, a 2 % crop, brightness -10 % and +10 %, a small text mark, ...) among the
#     other wallpapers; the share of (original, copy) pairs found in one group, and the pairs of
#     unrelated pictures grouped, at each similarity;
#   - speed: ombrell-scan on the same set beside dupeGuru's picture mode (driven as a user would,
#     under Xvfb), and single-thread JPEG decoding with scaled reads in megapixels a second;
#   - memory: the growth of ombrell-scan's peak memory per picture, beyond its path.
# Usage: bench/similar-images.sh [PICTURES (default 2000)] [BUILD_DIR (default build)]
# Installs what it needs (wallpapers, ImageMagick, dupeGuru) with apt-get when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
pictures=${1:-2000}
build=${2:-build}
work=${OMBRELL_BENCH_DIR:-/tmp/ombrell-similar-bench}
jobs=${JOBS:-4}

need=()
for p in plasma-workspace-wallpapers gnome-backgrounds ukui-wallpapers desktop-base imagemagick dupeguru xvfb xdotool time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}"
fi
cmake --build "$build" --parallel "$jobs" --target ombrell-scan similar_images_bench >/dev/null
scan=$build/app/ombrell-scan

# One original per wallpaper: the largest picture of each (no drawings), one of each light/dark
# pair, and each picture once (the packages hold some twice, under two names).
bases() {
  {
    for d in /usr/share/wallpapers/*/contents/images; do
      ls -S "$d"/*.{jpg,png} 2>/dev/null | head -1 || true
    done
    ls /usr/share/backgrounds/*.{jpg,png} 2>/dev/null || true
    ls /usr/share/backgrounds/gnome/*-l.webp 2>/dev/null || true
    ls /usr/share/desktop-base/*/grub/grub-16x9.png 2>/dev/null || true
  } | xargs -d '\n' md5sum | sort -s -k1,1 -u | cut -c35- | sort
}

# The copies: name and ImageMagick arguments. The first ten are the issue's kinds; the rest vary
# them, for a set of the size asked.
copies=(
  "half.jpg|-resize 50% -quality 90"
  "quarter.jpg|-resize 25% -quality 90"
  "q50.jpg|-quality 50"
  "q95.jpg|-quality 95"
  "recoded.png|"
  "recoded.jpg|-quality 85"
  "crop2.jpg|-gravity center -crop 98%x98%+0+0 +repage -quality 90"
  "dark10.jpg|-modulate 90 -quality 90"
  "bright10.jpg|-modulate 110 -quality 90"
  "mark.jpg|-gravity southeast -font /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf -pointsize %MARK% -fill white -annotate +20+20 (c)2024-photo -quality 90"
  "q60.jpg|-quality 60"
  "q70.jpg|-quality 70"
  "q80.jpg|-quality 80"
  "r75.jpg|-resize 75% -quality 85"
  "r33.jpg|-resize 33% -quality 85"
  "crop1.jpg|-gravity center -crop 99%x99%+0+0 +repage -quality 90"
  "crop2l.jpg|-gravity east -crop 98%x100%+0+0 +repage -quality 90"
  "dark5.jpg|-modulate 95 -quality 85"
  "bright5.jpg|-modulate 105 -quality 85"
  "half50.jpg|-resize 50% -quality 50"
  "quarter60.jpg|-resize 25% -quality 60"
  "r80.png|-resize 80%"
  "mark2.jpg|-gravity northwest -font /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf -pointsize %MARK% -fill black -annotate +20+20 sample -quality 85"
  "dark10half.jpg|-resize 50% -modulate 90 -quality 85"
  "bright10q.jpg|-resize 25% -modulate 110 -quality 80"
  "crop2q.jpg|-gravity center -crop 98%x98%+0+0 +repage -resize 50% -quality 75"
  "q90.webp|-quality 90"
  "r60.jpg|-resize 60% -quality 88"
  "r40.jpg|-resize 40% -quality 88"
)

mapfile -t originals < <(bases)
per=$(((pictures + ${#originals[@]} - 1) / ${#originals[@]} - 1))
[ "$per" -gt ${#copies[@]} ] && per=${#copies[@]}
[ "$per" -lt 1 ] && per=1
set_dir=$work/set-$pictures
if [ ! -f "$set_dir/.done" ]; then
  mkdir -p "$set_dir"
  i=0
  : >"$set_dir/jobs"
  for original in "${originals[@]}"; do
    b=$(printf 'b%03d' $i)
    mkdir -p "$set_dir/$b"
    ext=${original##*.}
    cp "$original" "$set_dir/$b/0-original.$ext"
    height=$(identify -format '%h' "$original[0]" 2>/dev/null || true)
    mark=$(( ${height:-1200} / 30 ))
    for ((c = 0; c < per; c++)); do
      IFS='|' read -r name args <<<"${copies[$c]}"
      args=${args//%MARK%/$mark}
      printf '%s\t%s\t%s\n' "$original" "$set_dir/$b/$((c + 1))-$name" "$args" >>"$set_dir/jobs"
    done
    i=$((i + 1))
  done
  # Folders made, then the copies, a few at a time.
  awk -F'\t' '{print $0}' "$set_dir/jobs" | while IFS=$'\t' read -r src dst args; do
    printf '%s\0%s\0%s\0' "$src" "$dst" "$args"
  done | xargs -0 -n3 -P "$jobs" sh -c '[ -e "$1" ] || convert "$0" $2 "$1" 2>/dev/null' || true
  touch "$set_dir/.done"
fi
list=$work/list-$pictures.txt
find "$set_dir" -type f ! -name jobs ! -name .done | sort -V >"$list"
count=$(wc -l <"$list")
echo "set: $count pictures, ${#originals[@]} originals with $per copies each, in $set_dir"

# Quality at each similarity: (original, copy) pairs in one group; pairs of two originals' families
# in one group.
for distance in 4 10 16; do
  xargs -a "$list" -d '\n' "$scan" --mode similar-image --distance "$distance" --format json 2>/dev/null \
    >"$work/groups-$distance.json" || true
  python3 - "$work/groups-$distance.json" "$list" "$distance" <<'PY'
import json, sys, os, collections
rows = json.load(open(sys.argv[1]))["rows"]
files = [l.strip() for l in open(sys.argv[2]) if l.strip()]
family = lambda p: os.path.basename(os.path.dirname(p))
group = {r["path"]: r["group"] for r in rows}
originals = {family(p): p for p in files if os.path.basename(p).startswith("0-original")}
related = found = 0
for p in files:
    if os.path.basename(p).startswith("0-original"):
        continue
    related += 1
    o = originals[family(p)]
    if group.get(p) is not None and group.get(p) == group.get(o):
        found += 1
members = collections.defaultdict(list)
for r in rows:
    members[r["group"]].append(family(r["path"]))
unrelated = sum(1 for fams in members.values() for i in range(len(fams)) for j in range(i + 1, len(fams)) if fams[i] != fams[j])
print(f"distance {sys.argv[3]:>2}: related pairs found {found}/{related} = {100.0 * found / max(related, 1):.1f} %, "
      f"unrelated pairs grouped {unrelated}, groups {len(members)}")
PY
done

# Speed: ombrell-scan on all cores, and on one.
t0=$(date +%s.%N)
xargs -a "$list" -d '\n' /usr/bin/time -f '%e s, %M KB peak' -o "$work/time.txt" "$scan" --mode similar-image >/dev/null 2>&1 || true
echo "ombrell-scan, all cores: $(cat "$work/time.txt")"
xargs -a "$list" -d '\n' /usr/bin/time -f '%e s' -o "$work/time1.txt" taskset -c 0 "$scan" --mode similar-image >/dev/null 2>&1 || true
echo "ombrell-scan, one core:  $(cat "$work/time1.txt")"

# JPEG megapixels a second, one thread, scaled reads; memory per picture beyond its path, from two
# runs of different sizes, each in a process of its own.
"$build/bench/similar_images_bench" speed "$list"
small=$("$build/bench/similar_images_bench" memory 20000)
large=$("$build/bench/similar_images_bench" memory 100000)
python3 - "$small" "$large" <<'PY'
import sys
(n1, k1, p1), (n2, k2, p2) = (map(float, a.split()) for a in sys.argv[1:3])
per = (k2 - k1) * 1024 / (n2 - n1)
print(f"memory: {k1:.0f} KB peak with {n1:.0f} pictures, {k2:.0f} KB with {n2:.0f}: {per:.0f} bytes a picture, "
      f"{per - p2:.0f} beyond its path ({p2:.0f} bytes), {per - 2 * p2:.0f} beyond the two copies of it "
      f"(the file table's and the row's)")
PY

# dupeGuru's picture mode on the same folder, driven under Xvfb as a user would: mode, folder, Scan,
# until its results tab shows (the tab row's pixels change). Its own settings and cache go to a
# scratch home.
if command -v dupeguru >/dev/null; then
  display=:$((200 + RANDOM % 300))
  home=$(mktemp -d)
  Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
  xvfb=$!
  dg=
  trap 'kill $dg $xvfb 2>/dev/null; rm -rf "$home"' EXIT
  sleep 1
  export DISPLAY=$display
  HOME=$home dupeguru >/dev/null 2>&1 &
  dg=$!
  for _ in $(seq 50); do xdotool search --name '^dupeGuru$' >/dev/null 2>&1 && break; sleep 0.2; done
  win=$(xdotool search --name '^dupeGuru$' | head -1)
  xdotool windowmove "$win" 0 0
  sleep 0.5
  xdotool mousemove 296 71 click 1           # Application Mode: Picture
  sleep 0.5
  xdotool mousemove 45 467 click 1           # +: a folder dialog
  sleep 1
  xdotool key ctrl+l 2>/dev/null || true
  xdotool type --delay 5 "$set_dir"
  xdotool key Return
  sleep 1
  xdotool key Return 2>/dev/null || true
  sleep 1
  tabs() { import -window root -crop 300x24+0+24 rgb:- 2>/dev/null | md5sum; }
  before=$(tabs)
  start=$(date +%s.%N)
  xdotool mousemove 595 467 click 1          # Scan
  for _ in $(seq 9000); do                   # 30 minutes at most
    [ "$(tabs)" != "$before" ] && break
    sleep 0.2
  done
  end=$(date +%s.%N)
  echo "dupeGuru picture mode: $(echo "$end - $start" | bc) s (from Scan to its results tab)"
  import -window root "$work/dupeguru-results.png" 2>/dev/null || true
fi
