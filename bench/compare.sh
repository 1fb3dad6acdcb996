#!/usr/bin/env bash
# Times tarnix beside cksum, rhash --crc32, 7-Zip's "7zz h", a plain read
# loop and the same stream tarnix reads folded by ISA-L (isal_loop.cc),
# side by side in one hyperfine run each, on cached files: one large file
# and many small ones. Then the same files cold, each run preceded by
# dropping them from the page cache (drop_cache.cc): tarnix beside cat or
# cksum, the serial read loop and the loop that reads DEPTH files ahead.
# Prints hyperfine's tables and the ratios.
#
#   bash bench/compare.sh [-b SIZE] [-n FILES] [-s SIZE] [WORK_DIR]
#                                        (needs hyperfine, rhash, 7zip,
#                                         libisal-dev)
#
#   -b SIZE    the large file's size (default 1G)
#   -n FILES   how many small files (default 20000)
#   -s SIZE    each small file's size (default 4K)
#   WORK_DIR   where the files and the builds go (default /tmp/tarnix-bench)
# A size is bytes, or a number with K, M or G after it (1024-based).
#
# WORK_DIR must be on a disk for the cold runs (tmpfs has no cold state);
# they are skipped there. DEPTH (default 64) sets the read-ahead loop's
# depth. BASE=REV also builds tarnix at git revision REV and times it
# beside, as tarnix-base, to compare a change with what came before.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
big_size=$((1 << 30))
count=20000
size=4096
while getopts b:n:s: option; do
  case $option in
    b) big_size=$(bench_bytes "$OPTARG") ;;
    n) count=$(bench_count "$OPTARG") ;;
    s) size=$(bench_bytes "$OPTARG") ;;
    *) echo "usage: bash bench/compare.sh [-b SIZE] [-n FILES] [-s SIZE] [WORK_DIR]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
work=${1:-/tmp/tarnix-bench}

for tool in hyperfine rhash 7zz cksum python3; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (apt-get install hyperfine rhash 7zip)" >&2; exit 1; }
done

bench_build
g++ -O2 -o "$build/read_loop" "$top/bench/read_loop.cc"
g++ -O2 -o "$build/drop_cache" "$top/bench/drop_cache.cc"
g++ -O2 -o "$build/isal_loop" "$top/bench/isal_loop.cc" -lisal ||
  { echo "compare.sh: ISA-L is missing (apt-get install libisal-dev)" >&2; exit 1; }
isal_loop=$build/isal_loop
read_loop=$build/read_loop
drop_cache=$build/drop_cache
depth=${DEPTH:-64}
base=()
if [ -n "${BASE:-}" ]; then
  rm -rf "$work/base-src" && mkdir -p "$work/base-src"
  git -C "$top" archive "$BASE" | tar -x -C "$work/base-src"
  cmake -S "$work/base-src" -B "$work/base-build" -DCMAKE_BUILD_TYPE=Release -DTARNIX_TESTS=OFF >/dev/null
  cmake --build "$work/base-build" -j"$(nproc)" --target tarnix >/dev/null
  base=(-n tarnix-base)
fi
with_base() {  # with_base ARGUMENTS: tarnix-base's command with them, when BASE is set
  [ ${#base[@]} -eq 0 ] || printf '%s\0' "${base[@]}" "$work/base-build/tarnix $1"
}

big=$work/big
files=$work/files
mkdir -p "$big"
[ "$(stat -c %s "$big/BIG.BIN" 2>/dev/null)" = "$big_size" ] ||
  head -c "$big_size" /dev/urandom >"$big/BIG.BIN"
bench_dat_files "$files" "$count" "$size"
cat "$big/BIG.BIN" "$files"/*.DAT >/dev/null  # into the page cache

run() {  # run NAME DIR HYPERFINE-ARGUMENTS...
  local name=$1 dir=$2
  shift 2
  (cd "$dir" && hyperfine --warmup 3 --min-runs 10 --style basic \
    --export-json "$work/$name.json" --export-markdown "$work/$name.md" "$@")
}

mapfile -d '' base_big < <(with_base BIG.BIN)
mapfile -d '' base_files < <(with_base "'*.DAT'")
run big "$big" -N -n tarnix "$tarnix BIG.BIN" "${base_big[@]}" -n cksum "cksum BIG.BIN" \
  -n rhash "rhash --crc32 BIG.BIN" -n 7zz "7zz h BIG.BIN" -n read "$read_loop BIG.BIN" \
  -n isal "$isal_loop BIG.BIN"
# The shell expands *.DAT for the other tools, as a user's would; hyperfine
# takes the shell's own start-up off every figure.
run files "$files" -S bash -n tarnix "$tarnix '*.DAT'" "${base_files[@]}" -n cksum "cksum *.DAT" \
  -n rhash "rhash --crc32 *.DAT" -n 7zz "7zz h *.DAT" -n read "$read_loop -d ." \
  -n isal "$isal_loop -d ."

cold=yes
if [ "$(stat -f -c %T "$work")" = tmpfs ]; then
  echo "compare.sh: $work is on tmpfs, which has no cold state: no cold runs" >&2
  cold=no
else
  # The drop must leave nothing resident, or the cold figures are warm ones.
  sync
  "$drop_cache" "$big/BIG.BIN" && "$drop_cache" -d "$files"
  for resident in "$("$drop_cache" -c "$big/BIG.BIN")" "$("$drop_cache" -c -d "$files")"; do
    case $resident in
      "0 of "*) ;;
      *) echo "compare.sh: dropping did not work ($resident): no cold runs" >&2; cold=no ;;
    esac
  done
fi
if [ "$cold" = yes ]; then
  run cold_big "$big" -N --prepare "$drop_cache BIG.BIN" \
    -n tarnix "$tarnix BIG.BIN" "${base_big[@]}" -n cat "cat BIG.BIN" -n cksum "cksum BIG.BIN" \
    -n read "$read_loop BIG.BIN"
  run cold_files "$files" -S bash --prepare "$drop_cache -d ." \
    -n tarnix "$tarnix '*.DAT'" "${base_files[@]}" -n cksum "cksum *.DAT" -n read "$read_loop -d ." \
    -n "read-ahead-$depth" "$read_loop -a $depth ."
fi

python3 - "$work" "$cold" "$big_size" "$count" "$size" <<'PY'
import json, sys
def shown(size):
    for unit, name in ((1 << 30, "GiB"), (1 << 20, "MiB"), (1 << 10, "KiB")):
        if size and size % unit == 0:
            return f"{size // unit:,} {name}"
    return f"{size:,} bytes"
big, count, size = (int(a) for a in sys.argv[3:6])
runs = [("big", f"{shown(big)} file"), ("files", f"{count:,} files of {shown(size)}")]
if sys.argv[2] == "yes":
    runs += [(f"cold_{name}", f"{title}, cold") for name, title in runs]
for name, title in runs:
    results = json.load(open(f"{sys.argv[1]}/{name}.json"))["results"]
    # Medians: the machine may be shared, and a stray slow run moves a mean.
    median = {r["command"]: r["median"] for r in results}
    print(f"\n{title}: median milliseconds, and tarnix's time over each")
    for command, seconds in median.items():
        print(f"  {command:16s} {seconds * 1000:9.1f} ms   tarnix/{command} = {median['tarnix'] / seconds:.2f}")
PY
