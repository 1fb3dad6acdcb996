#!/usr/bin/env bash
# FAT images as drives (never part of the tests): a 1.44 MiB floppy, and a
# FAT32 image of many files beside the same files in a host directory, all
# cached, side by side in one hyperfine run.
#
#   bash bench/fat.sh [-n FILES] [-s SIZE] [-i SIZE] [WORK_DIR]
#                                        (needs hyperfine, dosfstools, mtools)
#
#   -n FILES   how many files on the image and in the directory (default 8000)
#   -s SIZE    each file's size (default 256K)
#   -i SIZE    the FAT32 image's size (default: a tenth more than the files,
#              2200M for the default files; at least 64M, FAT32's smallest
#              here)
#   WORK_DIR   where the files, the images and the build go (default
#              /tmp/tarnix-fat)
# A size is bytes, or a number with K, M or G after it (1024-based). The
# floppy holds the first five files, or as many as fit.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
count=8000
size=$((256 * 1024))
image_size=
while getopts n:s:i: option; do
  case $option in
    n) count=$(bench_count "$OPTARG") ;;
    s) size=$(bench_bytes "$OPTARG") ;;
    i) image_size=$(bench_bytes "$OPTARG") ;;
    *) echo "usage: bash bench/fat.sh [-n FILES] [-s SIZE] [-i SIZE] [WORK_DIR]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
work=${1:-/tmp/tarnix-fat}
mib=$((1024 * 1024))
[ -n "$image_size" ] || image_size=$(( (count * size / mib * 11 + 9) / 10 * mib ))
[ "$image_size" -ge $((64 * mib)) ] || image_size=$((64 * mib))
bench_build
export MTOOLS_SKIP_CHECK=1

files=$work/files
bench_dat_files "$files" "$count" "$size"
made="$count files of $size bytes, $image_size bytes"
if [ "$(cat "$work/images.made" 2>/dev/null)" != "$made" ]; then
  rm -f "$work/big.img" "$work/floppy.img" "$work/images.made"
  mkfs.fat -F 32 -C "$work/big.img" $((image_size / 1024)) >/dev/null
  mcopy -i "$work/big.img" "$files"/*.DAT ::
  mkfs.fat -C "$work/floppy.img" 1440 >/dev/null
  # What fits of five files beside the floppy's FAT and root directory.
  on_floppy=$(( (1400 * 1024) / (size > 0 ? size : 1) ))
  [ "$on_floppy" -le 5 ] || on_floppy=5
  [ "$on_floppy" -le "$count" ] || on_floppy=$count
  [ "$on_floppy" -eq 0 ] || mcopy -i "$work/floppy.img" "${files}"/F0000[0-$((on_floppy - 1))].DAT ::
  echo "$made" >"$work/images.made"
fi
cat "$work/big.img" "$work/floppy.img" "$files"/*.DAT >/dev/null  # into the page cache

cd "$files"
hyperfine -N --warmup 3 --min-runs 10 --style basic --export-json "$work/fat.json" \
  -n floppy "$tarnix -m A:=$work/floppy.img A:\\*.*" \
  -n image "$tarnix -m A:=$work/big.img A:\\*.*" \
  -n host "$tarnix *.*"
python3 - "$work/fat.json" "$image_size" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print("floppy: %.1f ms" % (r["floppy"] * 1000))
print("%s MiB FAT32 image over the same files on the host: %.2f (%.0f ms, %.0f ms)"
      % (f"{int(sys.argv[2]) >> 20:,}", r["image"] / r["host"], r["image"] * 1000, r["host"] * 1000))
PY
