#!/usr/bin/env bash
# Times tarnix beside cksum, rhash --crc32, 7-Zip's "7zz h" and a plain read
# loop, side by side in one hyperfine run each, on cached files: one 1 GiB
# file and 20,000 files of 4 KiB. Prints hyperfine's tables and the ratios.
#
#   bash bench/compare.sh [WORK_DIR]      (needs hyperfine, rhash, 7zip)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/tarnix-bench}
build=$work/build
mkdir -p "$work"

for tool in hyperfine rhash 7zz cksum python3; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing (apt-get install hyperfine rhash 7zip)" >&2; exit 1; }
done

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNIX_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tarnix >/dev/null
g++ -O2 -o "$build/read_loop" "$top/bench/read_loop.cc"
tarnix=$build/tarnix
read_loop=$build/read_loop

big=$work/big
files=$work/files
mkdir -p "$big" "$files"
[ -s "$big/BIG.BIN" ] || head -c $((1 << 30)) /dev/urandom >"$big/BIG.BIN"
if [ "$(find "$files" -name '*.DAT' | wc -l)" -ne 20000 ]; then
  rm -rf "$files" && mkdir -p "$files"
  python3 - "$files" <<'PY'
import os, sys
for i in range(20000):
    with open(os.path.join(sys.argv[1], "F%05d.DAT" % i), "wb") as f:
        f.write(os.urandom(4096))
PY
fi
cat "$big/BIG.BIN" "$files"/*.DAT >/dev/null  # into the page cache

run() {  # run NAME DIR HYPERFINE-ARGUMENTS...
  local name=$1 dir=$2
  shift 2
  (cd "$dir" && hyperfine --warmup 3 --min-runs 10 --style basic \
    --export-json "$work/$name.json" --export-markdown "$work/$name.md" "$@")
}

run big "$big" -N -n tarnix "$tarnix BIG.BIN" -n cksum "cksum BIG.BIN" \
  -n rhash "rhash --crc32 BIG.BIN" -n 7zz "7zz h BIG.BIN" -n read "$read_loop BIG.BIN"
# The shell expands *.DAT for the other tools, as a user's would; hyperfine
# takes the shell's own start-up off every figure.
run files "$files" -S bash -n tarnix "$tarnix '*.DAT'" -n cksum "cksum *.DAT" \
  -n rhash "rhash --crc32 *.DAT" -n 7zz "7zz h *.DAT" -n read "$read_loop -d ."

python3 - "$work" <<'PY'
import json, sys
for name, title in (("big", "1 GiB file"), ("files", "20,000 files of 4 KiB")):
    results = json.load(open(f"{sys.argv[1]}/{name}.json"))["results"]
    mean = {r["command"]: r["mean"] for r in results}
    print(f"\n{title}: mean seconds, and tarnix's time over each")
    for command, seconds in mean.items():
        print(f"  {command:8s} {seconds * 1000:9.1f} ms   tarnix/{command} = {mean['tarnix'] / seconds:.2f}")
PY
