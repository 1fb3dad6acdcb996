#!/usr/bin/env bash
# Walks below large directories (never part of the tests), on cached files,
# each pair side by side in one hyperfine run:
#  1. SPECS file specifications C:/P/Dnnnnn/*.*, one per subdirectory of a
#     directory P of ENTRIES entries (SPECS subdirectories of FILES files
#     of SIZE bytes, the rest empty files), beside one '*.*' over as many
#     files of that size in one directory; the same on FAT32 images; and
#     -c of their listings beside -c of the one '*.*';
#  2. -c of a listing whose HEADERS headers alternate between a directory
#     of BIG entries and the root, a file line under each, beside -c of a
#     listing of the same files under one header each.
#
#   bash bench/walks.sh [-n SPECS] [-e ENTRIES] [-f FILES] [-s SIZE]
#                       [-a HEADERS] [-b BIG] [WORK_DIR]
#                                        (needs hyperfine, dosfstools, mtools)
#
#   -n SPECS    subdirectories specified (default 2500)
#   -e ENTRIES  P's entries (default 20000)
#   -f FILES    files in each subdirectory (default 8)
#   -s SIZE     their size: bytes, or with K, M or G after (default 4K)
#   -a HEADERS  the alternating listing's headers (default 40000)
#   -b BIG      the large directory's entries (default 100000)
#   WORK_DIR    where the files, the image and the build go (default
#               /tmp/tarnix-walks)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
specs=2500
entries=20000
files=8
size=4096
headers=40000
big=100000
while getopts n:e:f:s:a:b: option; do
  case $option in
    n) specs=$(bench_count "$OPTARG") ;;
    e) entries=$(bench_count "$OPTARG") ;;
    f) files=$(bench_count "$OPTARG") ;;
    s) size=$(bench_bytes "$OPTARG") ;;
    a) headers=$(bench_count "$OPTARG") ;;
    b) big=$(bench_count "$OPTARG") ;;
    *) echo "usage: bash bench/walks.sh [-n SPECS] [-e ENTRIES] [-f FILES] [-s SIZE] [-a HEADERS] [-b BIG] [WORK_DIR]" >&2
       exit 2 ;;
  esac
done
shift $((OPTIND - 1))
work=${1:-/tmp/tarnix-walks}
[ "$entries" -ge "$specs" ] || { echo "walks.sh: P needs at least SPECS entries" >&2; exit 2; }
for tool in hyperfine mkfs.fat mcopy python3; do
  command -v "$tool" >/dev/null || { echo "walks.sh: $tool is missing (apt-get install hyperfine dosfstools mtools)" >&2; exit 1; }
done
bench_build
export MTOOLS_SKIP_CHECK=1

made="$specs of $entries, $files files of $size bytes; $headers headers, $big entries"
if [ "$(cat "$work/trees.made" 2>/dev/null)" != "$made" ]; then
  rm -rf "$work/tree" "$work/flat" "$work/alt" "$work/tree.img" "$work/flat.img" "$work/trees.made"
  python3 - "$work" "$specs" "$entries" "$files" "$size" "$headers" "$big" <<'PY'
import os, sys
work = sys.argv[1]
specs, entries, files, size, headers, big = (int(a) for a in sys.argv[2:8])
def put(path, n):
    with open(path, "wb") as f:
        f.write(os.urandom(n))
p = os.path.join(work, "tree", "P")
os.makedirs(p)
for d in range(specs):
    sub = os.path.join(p, "D%05d" % d)
    os.mkdir(sub)
    for i in range(files):
        put(os.path.join(sub, "F%03d.DAT" % i), size)
for e in range(entries - specs):
    open(os.path.join(p, "E%05d.NUL" % e), "wb").close()
flat = os.path.join(work, "flat")
os.makedirs(flat)
for i in range(specs * files):
    put(os.path.join(flat, "F%06d.DAT" % i), size)
# The root holds as many files as the alternating listing names there.
alt = os.path.join(work, "alt")
os.makedirs(os.path.join(alt, "BIG"))
for i in range(big):
    put(os.path.join(alt, "BIG", "F%06d.DAT" % i), 16)
for i in range(headers // 2):
    put(os.path.join(alt, "R%06d.DAT" % i), 16)
PY
  # FAT32 with room for the files and P's entries, in 4 KiB clusters, and
  # at least the 65,525 clusters that make a volume FAT32.
  mib=$(( (specs * files * ((size + 4095) / 4096) * 4096 + entries * 64) / 1048576 * 12 / 10 + 64 ))
  [ "$mib" -ge 300 ] || mib=300
  mkfs.fat -F 32 -S 512 -s 8 -C "$work/tree.img" $((mib * 1024)) >/dev/null
  mcopy -s -i "$work/tree.img" "$work/tree/P" ::
  mkfs.fat -F 32 -S 512 -s 8 -C "$work/flat.img" $((mib * 1024)) >/dev/null
  mcopy -i "$work/flat.img" "$work/flat"/* ::
  echo "$made" >"$work/trees.made"
fi
cat "$work/tree.img" "$work/flat.img" >/dev/null
find "$work/tree" "$work/flat" "$work/alt" -type f -exec cat {} + >/dev/null  # into the page cache

# The file arguments, with / for \ so that hyperfine passes them as they
# are.
python3 -c "
for d in range($specs): print('C:/P/D%05d/*.*' % d)" >"$work/specs.txt"
cd "$work"
"$tarnix" -m C:="$work/tree" $(cat specs.txt) >tree.lst 2>/dev/null
"$tarnix" -m C:="$work/tree.img" $(cat specs.txt) >image.lst 2>/dev/null
"$tarnix" -m C:="$work/flat" 'C:/*.*' >flat.lst 2>/dev/null
"$tarnix" -m C:="$work/flat.img" 'C:/*.*' >flat-image.lst 2>/dev/null
# The alternating listing, and the same files under one header each.
"$tarnix" -m C:="$work/alt" 'C:\BIG\*.*' 'C:\R*.DAT' >alt-parts.lst 2>/dev/null
python3 - "$work" "$headers" <<'PY'
import sys
work, headers = sys.argv[1], int(sys.argv[2])
big, root, part = [], [], None
for line in open(f"{work}/alt-parts.lst"):
    if line.startswith("Directory of C:\\BIG"):
        part = big
    elif line.startswith("Directory of C:\\"):
        part = root
    elif part is not None and line[:1].isalnum():
        part.append(line)
half = headers // 2
with open(f"{work}/alt.lst", "w") as out:
    for i in range(half):
        out.write("Directory of C:\\BIG\n\n" + big[i % len(big)] + "\n")
        out.write("Directory of C:\\\n\n" + root[i % len(root)] + "\n")
with open(f"{work}/two.lst", "w") as out:
    out.write("Directory of C:\\BIG\n\n" + "".join(big[i % len(big)] for i in range(half)) + "\n")
    out.write("Directory of C:\\\n\n" + "".join(root[i % len(root)] for i in range(half)) + "\n")
PY
for listing in "$work/tree tree.lst" "$work/tree.img image.lst" "$work/flat flat.lst" \
               "$work/flat.img flat-image.lst" "$work/alt alt.lst" "$work/alt two.lst"; do
  set -- $listing
  "$tarnix" -m C:="$1" -c "$2" >/dev/null 2>&1 || { echo "walks.sh: $2 does not check clean" >&2; exit 1; }
done
run() {  # run NAME HYPERFINE-ARGUMENTS...
  local name=$1
  shift
  hyperfine -N --warmup 2 --min-runs 5 --style basic --export-json "$work/$name.json" "$@"
}
specs_args=$(tr '\n' ' ' <specs.txt)
run host -n per-directory "$tarnix -m C:=$work/tree $specs_args" \
  -n "one '*.*'" "$tarnix -m C:=$work/flat C:/*.*"
run image -n per-directory "$tarnix -m C:=$work/tree.img $specs_args" \
  -n "one '*.*'" "$tarnix -m C:=$work/flat.img C:/*.*"
run check -n "check host" "$tarnix -m C:=$work/tree -c $work/tree.lst" \
  -n "check image" "$tarnix -m C:=$work/tree.img -c $work/image.lst" \
  -n "check one" "$tarnix -m C:=$work/flat -c $work/flat.lst" \
  -n "check one image" "$tarnix -m C:=$work/flat.img -c $work/flat-image.lst"
run alternating -n alternating "$tarnix -m C:=$work/alt -c $work/alt.lst" \
  -n "two headers" "$tarnix -m C:=$work/alt -c $work/two.lst"
python3 - "$work" "$specs" "$entries" "$headers" "$big" <<'PY'
import json, sys
work = sys.argv[1]
specs, entries, headers, big = (int(a) for a in sys.argv[2:6])
def medians(name):
    return {r["command"]: r["median"] for r in json.load(open(f"{work}/{name}.json"))["results"]}
host, image, check, alt = (medians(n) for n in ("host", "image", "check", "alternating"))
def line(what, seconds, base):
    print(f"  {what:48s} {seconds * 1000:8.1f} ms  {seconds / base:5.2f}x")
print(f"\n{specs:,} file specifications below {entries:,} entries, medians, over one '*.*' of the same files:")
line("host directory", host["per-directory"], host["one '*.*'"])
line("FAT32 image", image["per-directory"], image["one '*.*'"])
line("-c of the host's listing", check["check host"], check["check one"])
line("-c of the image's listing", check["check image"], check["check one image"])
print(f"\n-c of {headers:,} headers alternating between {big:,} entries and the root,"
      " over the same files under two headers:")
line("alternating", alt["alternating"], alt["two headers"])
PY
