#!/usr/bin/env bash
# Side-by-side figures for the search engine, on a warm cache unless said:
#   block:   content mode, block 4096, on 100,000 files against jdupes -r -T -T (first 4 KiB only);
#   whole:   content mode over whole files, on 100,000 files and on a real tree (REAL_TREE, read
#            only, /usr/share by default), against jdupes -r -H -z -q (and rdfind and fdupes where
#            installed), with peak memory and a check that the groups are jdupes's;
#   big:     one size group of 300 and of 1,000 files of 50 MiB that differ in their last bytes,
#            and 40 files of 1 GiB in 20 pairs (sparse files), against jdupes, with the CPU time;
#   cold:    whole files on the 100,000-file tree on a cold cache, beside a plain 32-thread reading
#            of the files that share their size (the page cache is dropped before each run, or,
#            where that is refused, the tree's files are evicted one by one);
#   modes:   every other mode on 1,000,000 files against find -printf | sort -n;
#   compare: the comparison phase alone, 100,000 against 1,000,000 files;
#   memory:  peak memory per file of a 1,000,000-file run, beyond the path itself.
# Usage: bench/engine.sh [BUILD_DIR] [WORK_DIR]   (trees are generated once into WORK_DIR)
# SECTIONS="big cold" runs only those; RUNS=N times each command N times (3 by default);
# BASELINE=path/to/an/older/ombrell-scan prints its figures beside ours in the whole, big and cold
# sections.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
work=${2:-/tmp/ombrell-bench}
scan=$build/app/ombrell-scan
gen=$build/bench/gen_tree
compare=$build/bench/engine_compare
cold_read=$build/bench/cold_read
evict=$build/bench/evict_cache
small=$work/tree100k
large=$work/tree1m
real=${REAL_TREE:-/usr/share}
sections=${SECTIONS:-block whole big cold modes compare memory}
baseline=${BASELINE:-}
runs=${RUNS:-3}

if [ ! -x "$scan" ] || [ ! -x "$gen" ] || [ ! -x "$compare" ] || [ ! -x "$cold_read" ] || [ ! -x "$evict" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target ombrell-scan gen_tree engine_compare cold_read evict_cache
fi
command -v jdupes >/dev/null || { echo "jdupes is not installed" >&2; exit 1; }
mkdir -p "$work"
wanted() { [[ " $sections " == *" $1 "* ]]; }
if wanted block || wanted whole || wanted cold; then
  [ -d "$small" ] || { echo "generating $small ..."; "$gen" "$small" 100000 64 7; }
fi
if wanted modes || wanted memory; then
  [ -d "$large" ] || { echo "generating $large (takes a while) ..."; "$gen" "$large" 1000000 4 11; }
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors; best of $runs runs"

# Wall-clock seconds of a command, the best of $runs runs after one warm-up.
seconds() {
  "$@" >/dev/null 2>&1 || true
  local best=""
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    if [ -z "$best" ] || [ $((end - start)) -lt "$best" ]; then best=$((end - start)); fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.2f", ns / 1e9 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

find_sort() { find "$1" -type f -printf '%s %p\n' | sort -n; }

# Peak resident memory of a command in KiB.
peak_kib() {
  local out
  out=$(mktemp)
  /usr/bin/time -f '%M' -o "$out" "$@" >/dev/null 2>&1 || true
  tail -1 "$out"
  rm -f "$out"
}

# Duplicate groups as one line each, the group's sorted paths joined by \037, the lines sorted:
# from ombrell-scan's rows (path and content group number) and from jdupes's lists (groups
# separated by empty lines; backslashes and tabs escaped the way ombrell-scan writes them).
join_groups() {
  awk -F'\t' '{ key = $1 ""; path = substr($0, length($1) + 2) }
    NR == 1 || key != k { if (NR > 1) print line; k = key; line = path; next }
    { line = line "\037" path } END { if (NR) print line }'
}
our_groups() { awk -F'\t' '{ print $4 "\t" $1 }' "$1" | LC_ALL=C sort | join_groups | LC_ALL=C sort; }
jdupes_groups() {
  awk 'BEGIN { g = 0 } /^$/ { g++; next } { gsub(/\\/, "&&"); gsub(/\t/, "\\t"); print g "\t" $0 }' "$1" |
    LC_ALL=C sort | join_groups | LC_ALL=C sort
}

# The best wall time of $runs runs after a warm-up, with the CPU time (user + system) of that run.
wall_and_cpu() {
  "$@" >/dev/null 2>&1 || true
  local out best="" cpu="" wall user system
  out=$(mktemp)
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %U %S' -o "$out" "$@" >/dev/null 2>&1 || true
    read -r wall user system < <(tail -1 "$out")
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$wall
      cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
    fi
  done
  rm -f "$out"
  echo "$best $cpu"
}

# COUNT files of SIZE bytes below DIR, made once: holes but for their last 16 bytes, which differ
# from file to file, or from pair to pair with PAIRS=1.
make_group() {
  local dir=$1 count=$2 size=$3 pairs=$4 k tail
  [ -f "$dir.complete" ] && return
  rm -rf "$dir"
  mkdir -p "$dir"
  for ((k = 0; k < count; k++)); do
    tail=$k
    [ "$pairs" = 1 ] && tail=$((k / 2))
    truncate -s "$size" "$dir/f$k"
    printf '%016d' "$tail" | dd of="$dir/f$k" bs=1 seek=$((size - 16)) conv=notrunc status=none
  done
  touch "$dir.complete"
}

big_group() {
  local dir=$1 count=$2 size=$3 pairs=$4 ours cpu theirs theirs_cpu rows
  make_group "$dir" "$count" "$size" "$pairs"
  echo "-- $count files of $((size >> 20)) MiB$([ "$pairs" = 1 ] && echo ", in pairs")"
  read -r ours cpu < <(wall_and_cpu "$scan" --mode content --block whole "$dir")
  read -r theirs theirs_cpu < <(wall_and_cpu jdupes -r -H -z -q "$dir")
  printf '%-34s %8s s  (CPU %s s)\n' "ombrell-scan --block whole" "$ours" "$cpu" "jdupes -r -H -z -q" "$theirs" "$theirs_cpu"
  printf '%-34s %8s   CPU / wall %s\n' "jdupes / ombrell-scan" "$(ratio "$theirs" "$ours")" "$(ratio "$cpu" "$ours")"
  if [ -n "$baseline" ]; then
    read -r theirs theirs_cpu < <(wall_and_cpu "$baseline" --mode content --block whole "$dir")
    printf '%-34s %8s s  (CPU %s s)\n' "baseline --block whole" "$theirs" "$theirs_cpu"
  fi
  rows=$("$scan" --mode content --block whole "$dir" | wc -l)
  echo "rows: $rows (expected $([ "$pairs" = 1 ] && echo "$count" || echo 0))"
}

# Empties the page cache (as root), or evicts the tree's files one by one where that is refused.
if [ -w /proc/sys/vm/drop_caches ] && { echo 1 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
  cold_by="page cache dropped"
else
  cold_by="the tree's files evicted with posix_fadvise(DONTNEED)"
fi
cold() {
  sync
  if [ "$cold_by" = "page cache dropped" ]; then
    echo 3 >/proc/sys/vm/drop_caches
  else
    "$evict" "$1" >/dev/null
  fi
}

# Nanoseconds of one run of a command on a cold cache of TREE.
cold_run() {
  local tree=$1 start end
  shift
  cold "$tree"
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $((end - start))
}

# The programs take turns, run after run, so that what the disk below keeps of the tree is as
# much for one as for the other; the best of $runs runs of each.
cold_figures() {
  local tree=$1 ours="" plain="" base="" t
  for _ in $(seq "$runs"); do
    t=$(cold_run "$tree" "$scan" --mode content --block whole "$tree")
    if [ -z "$ours" ] || [ "$t" -lt "$ours" ]; then ours=$t; fi
    t=$(cold_run "$tree" "$cold_read" "$tree" 32)
    if [ -z "$plain" ] || [ "$t" -lt "$plain" ]; then plain=$t; fi
    if [ -n "$baseline" ]; then
      t=$(cold_run "$tree" "$baseline" --mode content --block whole "$tree")
      if [ -z "$base" ] || [ "$t" -lt "$base" ]; then base=$t; fi
    fi
  done
  in_seconds() { awk -v ns="$1" 'BEGIN { printf "%.2f", ns / 1e9 }'; }
  printf '%-34s %8s s\n' "ombrell-scan --block whole" "$(in_seconds "$ours")" \
    "cold_read (32 threads, every byte)" "$(in_seconds "$plain")"
  if [ -n "$base" ]; then printf '%-34s %8s s\n' "baseline --block whole" "$(in_seconds "$base")"; fi
  echo "($cold_by before each run)"
}

# Whole files on one tree: times side by side, our peak memory, and the groups against jdupes's.
whole_files() {
  local tree files path_bytes ours theirs kib per_file out
  tree=$(cd "$1" && pwd)
  files=$(find "$tree" -type f | wc -l)
  path_bytes=$(find "$tree" -type f -printf '%p\n' | LC_ALL=C awk '{ t += length($0) } END { printf "%.0f", t / NR }')
  echo "-- $tree ($files files)"
  ours=$(seconds "$scan" --mode content --block whole "$tree")
  theirs=$(seconds jdupes -r -H -z -q "$tree")
  printf '%-34s %8s s\n' "ombrell-scan --block whole" "$ours" "jdupes -r -H -z -q" "$theirs"
  if [ -n "$baseline" ]; then
    printf '%-34s %8s s\n' "baseline --block whole" "$(seconds "$baseline" --mode content --block whole "$tree")"
  fi
  if command -v rdfind >/dev/null; then
    out=$(mktemp)
    printf '%-34s %8s s\n' "rdfind (links, empty files in)" \
      "$(seconds rdfind -removeidentinode false -ignoreempty false -outputname "$out" "$tree")"
    rm -f "$out"
  fi
  if command -v fdupes >/dev/null; then printf '%-34s %8s s\n' "fdupes -r -H -q" "$(seconds fdupes -r -H -q "$tree")"; fi
  printf '%-34s %8s\n' "jdupes / ombrell-scan" "$(ratio "$theirs" "$ours")"
  kib=$(peak_kib "$scan" --mode content --block whole "$tree")
  per_file=$((kib * 1024 / files))
  printf '%-34s %8s KiB peak: %s bytes per file, %s beyond the path, %s beyond the path and the\n' \
    "ombrell-scan --block whole" "$kib" "$per_file" "$((per_file - path_bytes))" \
    "$(((kib - empty_kib) * 1024 / files - path_bytes))"
  printf '%-34s %8s program itself (%s KiB on an empty folder); jdupes %s KiB\n' "" "" "$empty_kib" \
    "$(peak_kib jdupes -r -H -z -q "$tree")"
  out=$(mktemp -d)
  "$scan" --mode content --block whole "$tree" >"$out/ours"
  jdupes -r -H -z -q "$tree" >"$out/theirs" || true
  our_groups "$out/ours" >"$out/a"
  jdupes_groups "$out/theirs" >"$out/b"
  if cmp -s "$out/a" "$out/b"; then
    echo "groups identical to jdupes's: $(wc -l <"$out/a") groups"
  else
    echo "GROUPS DIFFER from jdupes's ($(wc -l <"$out/a") against $(wc -l <"$out/b")); first differences:"
    diff "$out/a" "$out/b" | head -5 | tr '\037' ' ' | cut -c1-200
  fi
  rm -rf "$out"
}

if wanted block; then
  echo "== content mode, block 4096, 100,000 files"
  ours=$(seconds "$scan" --mode content --block 4096 "$small")
  theirs=$(seconds jdupes -r -T -T -q "$small")
  printf '%-28s %8s s\n' "ombrell-scan --mode content" "$ours" "jdupes -r -T -T" "$theirs"
  printf '%-28s %8s (target >= 2)\n' "jdupes / ombrell-scan" "$(ratio "$theirs" "$ours")"
  echo
fi

if wanted whole; then
  echo "== content mode over whole files (target: >= 6 x faster than jdupes on 100,000 files, >= 3.5 x"
  echo "   on the real tree, the same groups)"
  mkdir -p "$work/empty"
  empty_kib=$(peak_kib "$scan" --mode content --block whole "$work/empty")
  whole_files "$small"
  if [ -d "$real" ]; then whole_files "$real"; else echo "-- $real is not a folder: left out"; fi
  echo
fi

if wanted big; then
  echo "== one size group (target: >= 4 x faster than jdupes, CPU time several times the wall time)"
  big_group "$work/big300" 300 $((50 << 20)) 0
  big_group "$work/big1000" 1000 $((50 << 20)) 0
  echo "== 40 files of 1 GiB in 20 pairs (target: >= 2 x faster than jdupes)"
  big_group "$work/pairs40" 40 $((1 << 30)) 1
  echo
fi

if wanted cold; then
  echo "== whole files on 100,000 files, cold cache (target: <= 3.3 s)"
  cold_figures "$small"
  echo
fi

if wanted modes; then
  echo "== other modes, 1,000,000 files (target: ombrell-scan / find|sort <= 2)"
  reference=$(seconds find_sort "$large")
  printf '%-28s %8s s\n' "find -printf | sort -n" "$reference"
  for mode in name size date name-given ext date-given; do
    t=$(seconds "$scan" --mode "$mode" --fragment common1 "$large")
    printf '%-28s %8s s  ratio %s\n' "ombrell-scan --mode $mode" "$t" "$(ratio "$t" "$reference")"
  done
  echo
fi

if wanted compare; then
  echo "== comparison phase alone (target: 1,000,000 <= 12 x 100,000)"
  "$compare" 100000 1000000
  echo
fi

if wanted memory; then
  echo "== peak memory, 1,000,000 files"
  files=$(find "$large" -type f | wc -l)
  path_bytes=$(find "$(realpath "$large")" -type f -printf '%p\n' | LC_ALL=C awk '{ t += length($0) } END { printf "%.0f", t / NR }')
  for options in "--mode name" "--mode size" "--mode content --block whole"; do
    # shellcheck disable=SC2086 # the options are words
    kib=$(peak_kib "$scan" $options "$large")
    per_file=$((kib * 1024 / files))
    printf '%-34s %8s KiB peak: %s bytes per file, %s beyond the path (average %s bytes; target < 300)\n' \
      "ombrell-scan $options" "$kib" "$per_file" "$((per_file - path_bytes))" "$path_bytes"
  done
fi
