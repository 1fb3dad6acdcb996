#!/usr/bin/env bash
# Checking a saved listing beside making it, in one hyperfine run, on
# cached files and then on the same files dropped from the page cache
# before every run (drop_cache.cc; skipped on tmpfs, which has no cold
# state). Never part of the tests.
#
#   bash bench/check.sh [-n FILES] [-s SIZE] [WORK_DIR]      (needs hyperfine)
#
#   -n FILES   how many files (default 20000)
#   -s SIZE    each file's size: bytes, or with K, M or G after (default 4K)
#   WORK_DIR   where the files and the build go (default /tmp/tarnix-check)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
count=20000
size=4096
while getopts n:s: option; do
  case $option in
    n) count=$(bench_count "$OPTARG") ;;
    s) size=$(bench_bytes "$OPTARG") ;;
    *) echo "usage: bash bench/check.sh [-n FILES] [-s SIZE] [WORK_DIR]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
work=${1:-/tmp/tarnix-check}
bench_build
files=$work/files
bench_dat_files "$files" "$count" "$size"
cd "$files"
"$tarnix" '*.DAT' >"$work/LISTING" 2>/dev/null
"$tarnix" -c "$work/LISTING" >/dev/null 2>&1 || { echo "check.sh: the listing does not check clean" >&2; exit 1; }
hyperfine -N --warmup 3 --min-runs 10 --style basic --export-json "$work/check.json" \
  -n list "$tarnix '*.DAT'" -n check "$tarnix -c $work/LISTING"
runs=(check)
if [ "$(stat -f -c %T "$files")" != tmpfs ]; then
  g++ -O2 -o "$build/drop_cache" "$top/bench/drop_cache.cc"
  sync
  hyperfine -N --min-runs 10 --style basic --export-json "$work/cold.json" \
    --prepare "$build/drop_cache -d $files" \
    -n list "$tarnix '*.DAT'" -n check "$tarnix -c $work/LISTING"
  runs+=(cold)
fi
python3 - "$work" "$count" "$size" "${runs[@]}" <<'PY'
import json, sys
for name in sys.argv[4:]:
    r = {x["command"]: x["median"] for x in json.load(open(f"{sys.argv[1]}/{name}.json"))["results"]}
    print("%s: checking %s files of %s bytes over listing them, medians: %.2f (%.0f ms, %.0f ms)"
          % ("cold" if name == "cold" else "cached", f"{int(sys.argv[2]):,}",
             f"{int(sys.argv[3]):,}", r["check"] / r["list"], r["check"] * 1000, r["list"] * 1000))
PY
