#!/usr/bin/env bash
# Whole trees with -s, on cached files (never part of the tests):
#  1. -s over a tree of DIRS directories beside naming each directory's
#     *.* as a file specification, in the order -s visits them, in one run of
#     tarnix (every name on one command line, which the host's limit on
#     arguments must allow);
#  2. -s over trees of each of COUNTS directories: the time per directory,
#     and the peak resident memory;
# all timings side by side in one hyperfine run.
#
#   bash bench/trees.sh [-n DIRS] [-d COUNTS] [-f FILES] [-s SIZE] [WORK_DIR]
#                                        (needs hyperfine, python3, GNU time)
#
#   -n DIRS     the tree named directory by directory (default 10000)
#   -d COUNTS   tree sizes for the cost per directory, comma-separated
#               (default 1000,100000)
#   -f FILES    files in each directory (default 2)
#   -s SIZE     their size: bytes, or with K, M or G after (default 64)
#   WORK_DIR    where the trees and the build go (default /tmp/tarnix-trees)
#
# A tree of N directories has ten below each, breadth first: D00001 to
# D00010 below the root, ten below each of those, and so on, N in all.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
named=10000
counts=(1000 100000)
files=2
size=64
while getopts n:d:f:s: option; do
  case $option in
    n) named=$(bench_count "$OPTARG") ;;
    d) IFS=, read -r -a counts <<<"$OPTARG"
       for count in "${counts[@]}"; do bench_count "$count" >/dev/null; done ;;
    f) files=$(bench_count "$OPTARG") ;;
    s) size=$(bench_bytes "$OPTARG") ;;
    *) echo "usage: bash bench/trees.sh [-n DIRS] [-d COUNTS] [-f FILES] [-s SIZE] [WORK_DIR]" >&2
       exit 2 ;;
  esac
done
shift $((OPTIND - 1))
work=${1:-/tmp/tarnix-trees}
bench_build

# make_tree DIR COUNT: the tree, unless DIR holds it already, and in
# DIR.order the DOS path of each directory in the order -s visits them.
make_tree() {
  local dir=$1 count=$2
  [ "$(cat "$dir.made" 2>/dev/null)" = "$count directories of $files files of $size bytes" ] &&
    return
  rm -rf "$dir" "$dir.made" && mkdir -p "$dir"
  python3 - "$dir" "$count" "$files" "$size" <<'PY'
import os, sys
top, count, files, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
paths = {0: ""}
children = {0: []}
for i in range(1, count + 1):
    parent = (i - 1) // 10
    paths[i] = paths[parent] + "D%05d\\" % i
    children[i] = []
    children[parent].append(i)
    os.mkdir(os.path.join(top, paths[i].replace("\\", "/")))
    for f in range(files):
        with open(os.path.join(top, paths[i].replace("\\", "/"), "F%d.DAT" % f), "wb") as out:
            out.write(os.urandom(size))
order, stack = [], [0]
while stack:  # depth first, each directory's children in name order
    i = stack.pop()
    order.append(paths[i])
    stack.extend(reversed(children[i]))
with open(top + ".order", "w") as out:
    out.write("\n".join(order) + "\n")
PY
  echo "$count directories of $files files of $size bytes" >"$dir.made"
}

make_tree "$work/named" "$named"
# The same listing both ways, or the comparison means nothing.
mapfile -t order <"$work/named.order"
specs=()
for path in "${order[@]}"; do specs+=("$path*.*"); done
# Drive C: is the tree, so that the first header names C:\ whatever else
# /tmp holds.
(cd "$work/named" && "$tarnix" -m C:=. -s '*.*' >"$work/tree.lst" 2>/dev/null &&
  "$tarnix" -m C:=. "${specs[@]}" >"$work/each.lst" 2>/dev/null)
cmp -s "$work/tree.lst" "$work/each.lst" ||
  { echo "trees.sh: -s and the directories named one by one list differently" >&2; exit 1; }
printf '%s\n' -m C:=. "${specs[@]}" >"$work/named.args"

commands=(-n "tree of $named directories" "cd $work/named && $tarnix -m C:=. -s '*.*' >/dev/null"
          -n "named, $named directories"
          "cd $work/named && mapfile -t names <$work/named.args && $tarnix \"\${names[@]}\" >/dev/null")
for count in "${counts[@]}"; do
  make_tree "$work/tree$count" "$count"
  commands+=(-n "tree of $count directories" "cd $work/tree$count && $tarnix -m C:=. -s '*.*' >/dev/null")
done
hyperfine --warmup 2 --min-runs 10 --style basic -S bash --export-json "$work/trees.json" \
  "${commands[@]}" 2>&1 | grep -v '^  Warning' || true

peaks=()
for count in "${counts[@]}"; do
  peaks+=("$(cd "$work/tree$count" && /usr/bin/time -f %M "$tarnix" -m C:=. -s '*.*' 2>&1 >/dev/null |
    tail -n 1)")
done
python3 - "$work/trees.json" "$named" "$files" "${counts[*]}" "${peaks[*]}" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
named, files = int(sys.argv[2]), int(sys.argv[3])
counts = [int(c) for c in sys.argv[4].split()]
peaks = [int(p) for p in sys.argv[5].split()]
tree, each = r["tree of %d directories" % named], r["named, %d directories" % named]
print("-s over %s directories: %.0f ms; named one by one: %.0f ms; -s over named: %.2f"
      % (f"{named:,}", tree * 1e3, each * 1e3, tree / each))
per = []
for count, peak in zip(counts, peaks):
    t = r["tree of %d directories" % count]
    per.append(t / count)
    print("-s over %s directories of %d files: %.0f ms, %.1f us a directory, peak %d KiB"
          % (f"{count:,}", files, t * 1e3, t / count * 1e6, peak))
print("cost per directory, largest tree over smallest: %.2f" % (per[-1] / per[0]))
PY
