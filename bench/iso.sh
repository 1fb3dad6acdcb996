#!/usr/bin/env bash
# CD-ROM images as drives (never part of the tests): a disc image of many
# files beside the same files in a host directory, both cached, side by
# side in one hyperfine run; and its raw 2,352-byte rip through a CUE sheet.
#
#   bash bench/iso.sh [-n FILES] [-s SIZE] [WORK_DIR]
#                                        (needs hyperfine, genisoimage, python3)
#
#   -n FILES   how many files on the disc and in the directory (default 2600)
#   -s SIZE    each file's size (default 256K: 2600 of them fill a 650 MB disc)
#   WORK_DIR   where the files, the images and the build go (default
#              /tmp/tarnix-iso)
# A size is bytes, or a number with K, M or G after it (1024-based).
# Timed on files as written at set-up, all in writes of 256 KiB: the page
# cache keeps a file in pages of the size it was written or read ahead in,
# so a file dropped from the cache and read back in between times
# differently (remove WORK_DIR to start again).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
count=2600
size=$((256 * 1024))
while getopts n:s: option; do
  case $option in
    n) count=$(bench_count "$OPTARG") ;;
    s) size=$(bench_bytes "$OPTARG") ;;
    *) echo "usage: bash bench/iso.sh [-n FILES] [-s SIZE] [WORK_DIR]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
work=${1:-/tmp/tarnix-iso}
bench_build

files=$work/files
bench_dat_files "$files" "$count" "$size"
made="$count files of $size bytes"
if [ "$(cat "$work/images.made" 2>/dev/null)" != "$made" ]; then
  rm -f "$work/disc.iso" "$work/disc.bin" "$work/disc.cue" "$work/images.made"
  genisoimage -quiet -o "$work/disc.iso" "$files"
  # The raw rip: sync, header (mode 1) and each sector's data, zeros after.
  python3 - "$work/disc.iso" "$work/disc.bin" <<'PY'
import sys
sync = b"\0" + b"\xff" * 10 + b"\0"
with open(sys.argv[1], "rb") as plain, open(sys.argv[2], "wb") as raw:
    lba = 150
    while True:
        data = plain.read(2048)
        if len(data) < 2048:
            break
        bcd = lambda v: (v // 10) << 4 | v % 10
        raw.write(sync + bytes([bcd(lba // 4500), bcd(lba // 75 % 60), bcd(lba % 75), 1]) + data
                  + bytes(288))
        lba += 1
PY
  printf 'FILE "disc.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n' >"$work/disc.cue"
  # Both images written again in writes of 256 KiB, the size each host file
  # is written in: how a file was written decides the size of its pages in
  # the page cache, and genisoimage's and the loop's small writes leave small
  # ones that cost the image's reads about 1.7 times as much as the host
  # files' (84 ms beside 49 ms for the same 650 MB image on Linux 7.3).
  for image in "$work/disc.iso" "$work/disc.bin"; do
    dd if="$image" of="$image.new" bs=256K status=none && mv "$image.new" "$image"
  done
  echo "$made" >"$work/images.made"
fi
cat "$work/disc.iso" "$work/disc.bin" "$files"/*.DAT >/dev/null  # into the page cache

cd "$files"
hyperfine -N --warmup 3 --min-runs 10 --style basic --export-json "$work/iso.json" \
  -n disc "$tarnix -m D:=$work/disc.iso D:\\*.*" \
  -n rip "$tarnix -m D:=$work/disc.cue D:\\*.*" \
  -n host "$tarnix *.*"
python3 - "$work/iso.json" "$(stat -c %s "$work/disc.iso")" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print("%s MiB disc image over the same files on the host: %.2f (%.0f ms, %.0f ms)"
      % (f"{int(sys.argv[2]) >> 20:,}", r["disc"] / r["host"], r["disc"] * 1000, r["host"] * 1000))
print("its raw rip through a CUE sheet: %.2f (%.0f ms)" % (r["rip"] / r["host"], r["rip"] * 1000))
PY
