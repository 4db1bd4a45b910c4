#!/usr/bin/env bash
# Side-by-side figures for the search engine, on a warm cache:
#   1. content mode, block 4096, on 100,000 files against jdupes -r -T -T (first 4 KiB only);
#   2. content mode over whole files, on 100,000 files and on a real tree (REAL_TREE, read only,
#      /usr/share by default), against jdupes -r -H -z -q (and rdfind and fdupes where installed),
#      with peak memory and a check that the groups are jdupes's;
#   3. every other mode on 1,000,000 files against find -printf | sort -n;
#   4. the comparison phase alone, 100,000 against 1,000,000 files;
#   5. peak memory per file of a 1,000,000-file run, beyond the path itself.
# Usage: bench/engine.sh [BUILD_DIR] [WORK_DIR]   (trees are generated once into WORK_DIR)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
work=${2:-/tmp/ombrell-bench}
scan=$build/app/ombrell-scan
gen=$build/bench/gen_tree
compare=$build/bench/engine_compare
small=$work/tree100k
large=$work/tree1m
real=${REAL_TREE:-/usr/share}

if [ ! -x "$scan" ] || [ ! -x "$gen" ] || [ ! -x "$compare" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target ombrell-scan gen_tree engine_compare
fi
command -v jdupes >/dev/null || { echo "jdupes is not installed" >&2; exit 1; }
mkdir -p "$work"
[ -d "$small" ] || { echo "generating $small ..."; "$gen" "$small" 100000 64 7; }
[ -d "$large" ] || { echo "generating $large (takes a while) ..."; "$gen" "$large" 1000000 4 11; }

# Wall-clock seconds of a command, the best of three runs after one warm-up.
seconds() {
  "$@" >/dev/null 2>&1 || true
  local best=""
  for _ in 1 2 3; do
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
  if command -v rdfind >/dev/null; then
    out=$(mktemp)
    printf '%-34s %8s s\n' "rdfind (links, empty files in)" \
      "$(seconds rdfind -removeidentinode false -ignoreempty false -outputname "$out" "$tree")"
    rm -f "$out"
  fi
  if command -v fdupes >/dev/null; then printf '%-34s %8s s\n' "fdupes -r -H -q" "$(seconds fdupes -r -H -q "$tree")"; fi
  printf '%-34s %8s (target >= 3)\n' "jdupes / ombrell-scan" "$(ratio "$theirs" "$ours")"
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

echo "== content mode, block 4096, 100,000 files"
ours=$(seconds "$scan" --mode content --block 4096 "$small")
theirs=$(seconds jdupes -r -T -T -q "$small")
printf '%-28s %8s s\n' "ombrell-scan --mode content" "$ours" "jdupes -r -T -T" "$theirs"
printf '%-28s %8s (target >= 2)\n' "jdupes / ombrell-scan" "$(ratio "$theirs" "$ours")"

echo
echo "== content mode over whole files (target: >= 3 x faster than jdupes, the same groups)"
mkdir -p "$work/empty"
empty_kib=$(peak_kib "$scan" --mode content --block whole "$work/empty")
whole_files "$small"
if [ -d "$real" ]; then whole_files "$real"; else echo "-- $real is not a folder: left out"; fi

echo
echo "== other modes, 1,000,000 files (target: ombrell-scan / find|sort <= 2)"
reference=$(seconds find_sort "$large")
printf '%-28s %8s s\n' "find -printf | sort -n" "$reference"
for mode in name size date name-given ext date-given; do
  t=$(seconds "$scan" --mode "$mode" --fragment common1 "$large")
  printf '%-28s %8s s  ratio %s\n' "ombrell-scan --mode $mode" "$t" "$(ratio "$t" "$reference")"
done

echo
echo "== comparison phase alone (target: 1,000,000 <= 12 x 100,000)"
"$compare" 100000 1000000

echo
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
