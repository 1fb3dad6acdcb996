#!/usr/bin/env bash
# Checking a saved listing beside making it, on cached files, in one
# hyperfine run (never part of the tests).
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
python3 - "$work/check.json" "$count" "$size" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print("checking %s files of %s bytes over listing them: %.2f"
      % (f"{int(sys.argv[2]):,}", f"{int(sys.argv[3]):,}", r["check"] / r["list"]))
PY
