#!/usr/bin/env bash
# CD images whose root directories are large in the ways that cost the
# matching of Joliet names (never part of the tests): cached, each listed
# once per run (hyperfine).
#
#   bash bench/iso_names.sh [-j COUNTS] [-r RECORDS] [-n RUNS] [WORK_DIR]
#                                  (needs hyperfine, genisoimage, python3)
#
#   -j COUNTS   discs of that many directories each, comma-separated
#               (default 8000,16000), Joliet names no primary identifier
#               in upper case: matched by the first file in each
#   -r RECORDS  a disc whose root holds that many records of one name at
#               one block (default 160000), without and with a Joliet tree
#               of as many
#   -n RUNS     runs of each (default 3)
#   WORK_DIR    where the trees, the images and the build go (default
#               /tmp/tarnix-iso-names)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
counts=8000,16000
records=160000
runs=3
while getopts j:r:n: option; do
  case $option in
    j) counts=$OPTARG ;;
    r) records=$(bench_count "$OPTARG") ;;
    n) runs=$(bench_count "$OPTARG") ;;
    *) echo "usage: bash bench/iso_names.sh [-j COUNTS] [-r RECORDS] [-n RUNS] [WORK_DIR]" >&2
       exit 2 ;;
  esac
done
shift $((OPTIND - 1))
work=${1:-/tmp/tarnix-iso-names}
bench_build

commands=()
for count in ${counts//,/ }; do
  count=$(bench_count "$count")
  image=$work/joliet$count.iso
  if [ ! -f "$image" ]; then
    rm -rf "$work/joliet$count" && mkdir -p "$work/joliet$count"
    python3 - "$work/joliet$count" "$count" <<'PY'
import os, sys
top, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    d = os.path.join(top, "dir with space %05d" % i)
    os.mkdir(d)
    with open(os.path.join(d, "f.txt"), "w") as f:
        f.write(str(i))
PY
    genisoimage -quiet -J -o "$image" "$work/joliet$count"
    rm -rf "$work/joliet$count"
  fi
  commands+=(-n "$count Joliet directories" "$tarnix -m D:=$image D:\\*.*")
done

# A root of records "A.TXT;1" all at one block of 3 bytes, laid out here:
# no tool writes one.
for joliet in 0 1; do
  image=$work/same$records-$joliet.iso
  if [ ! -f "$image" ]; then
    python3 - "$image" "$records" "$joliet" <<'PY'
import struct, sys
out, count, joliet = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
S = 2048
def both32(v): return struct.pack("<I", v) + struct.pack(">I", v)
def both16(v): return struct.pack("<H", v) + struct.pack(">H", v)
def record(ident, block, length, flags):
    r = bytearray(33)
    r[2:10], r[10:18] = both32(block), both32(length)
    r[18:25] = bytes([94, 3, 5, 14, 7, 0, 0])
    r[25], r[28:32], r[32] = flags, both16(1), len(ident)
    r += ident + (b"\0" if len(ident) % 2 == 0 else b"")
    r[0] = len(r)
    return bytes(r)
def directory(block, records):
    out = bytearray()
    for r in [record(b"\0", block, 0, 2), record(b"\1", block, 0, 2)] + records:
        if len(out) // S != (len(out) + len(r) - 1) // S:
            out += bytes(S - len(out) % S)
        out += r
    return out + bytes(-len(out) % S)
primary = directory(20, [record(b"A.TXT;1", 19, 3, 0)] * count)
joliet_at = 20 + len(primary) // S
second = directory(joliet_at, [record("a.txt;1".encode("utf-16-be"), 19, 3, 0)] * count) if joliet else b""
def descriptor(kind, root):
    d = bytearray(S)
    d[0], d[1:6], d[6] = kind, b"CD001", 1
    d[80:88] = both32(20 + (len(primary) + len(second)) // S)
    d[128:132], d[156:190] = both16(S), root
    if kind == 2:
        d[88:91] = b"%/@"
    return d
image = bytearray(16 * S) + descriptor(1, record(b"\0", 20, len(primary), 2))
image += descriptor(2, record(b"\0", joliet_at, len(second), 2)) if joliet else bytes(S)
image += bytes([255]) + b"CD001\1" + bytes(S - 7)
image += b"abc" + bytes(S - 3) + primary + second
open(out, "wb").write(image)
PY
  fi
  name="$records records of one name"
  if [ "$joliet" = 1 ]; then name="$name, Joliet too"; fi
  commands+=(-n "$name" "$tarnix -m D:=$image D:\\*.*")
done

cat "$work"/*.iso >/dev/null  # into the page cache
hyperfine -N --runs "$runs" --style basic "${commands[@]}"
