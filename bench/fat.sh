#!/usr/bin/env bash
# FAT images as drives (never part of the tests): a 1.44 MiB floppy, and a
# 2 GiB FAT32 image of many files beside the same files in a host
# directory, all cached, side by side in one hyperfine run.
#
#   bash bench/fat.sh [WORK_DIR]      (needs hyperfine, dosfstools, mtools)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/tarnix-fat}
. "$top/bench/lib.sh"
export MTOOLS_SKIP_CHECK=1

files=$work/files
if [ ! -s "$work/big.img" ]; then
  rm -rf "$files" && mkdir -p "$files"
  # 8,000 files of 256 KiB: 2 GiB of data in one directory of 8.3 names.
  python3 - "$files" <<'PY'
import os, sys
for i in range(8000):
    with open(os.path.join(sys.argv[1], "F%05d.DAT" % i), "wb") as f:
        f.write(os.urandom(256 * 1024))
PY
  rm -f "$work/big.img"
  mkfs.fat -F 32 -C "$work/big.img" $((2200 * 1024)) >/dev/null
  mcopy -i "$work/big.img" "$files"/*.DAT ::
fi
if [ ! -s "$work/floppy.img" ]; then
  mkfs.fat -C "$work/floppy.img" 1440 >/dev/null
  mcopy -i "$work/floppy.img" "$files"/F0000[0-4].DAT ::
fi
cat "$work/big.img" "$work/floppy.img" "$files"/*.DAT >/dev/null  # into the page cache

cd "$files"
hyperfine -N --warmup 3 --min-runs 10 --style basic --export-json "$work/fat.json" \
  -n floppy "$tarnix -m A:=$work/floppy.img A:\\*.*" \
  -n image "$tarnix -m A:=$work/big.img A:\\*.*" \
  -n host "$tarnix *.*"
python3 - "$work/fat.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print("floppy: %.1f ms" % (r["floppy"] * 1000))
print("2 GiB FAT32 image over the same files on the host: %.2f (%.0f ms, %.0f ms)"
      % (r["image"] / r["host"], r["image"] * 1000, r["host"] * 1000))
PY
