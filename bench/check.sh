#!/usr/bin/env bash
# Checking a saved listing beside making it, on 20,000 cached files of
# 4 KiB, in one hyperfine run (never part of the tests).
#
#   bash bench/check.sh [WORK_DIR]      (needs hyperfine)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/tarnix-check}
. "$top/bench/lib.sh"
files=$work/files
if [ "$(find "$files" -name '*.DAT' 2>/dev/null | wc -l)" -ne 20000 ]; then
  rm -rf "$files" && mkdir -p "$files"
  python3 - "$files" <<'PY'
import os, sys
for i in range(20000):
    with open(os.path.join(sys.argv[1], "F%05d.DAT" % i), "wb") as f:
        f.write(os.urandom(4096))
PY
fi
cd "$files"
"$tarnix" '*.DAT' >"$work/LISTING" 2>/dev/null
"$tarnix" -c "$work/LISTING" >/dev/null 2>&1 || { echo "check.sh: the listing does not check clean" >&2; exit 1; }
hyperfine -N --warmup 3 --min-runs 10 --style basic --export-json "$work/check.json" \
  -n list "$tarnix '*.DAT'" -n check "$tarnix -c $work/LISTING"
python3 - "$work/check.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print("checking 20,000 files over listing them: %.2f" % (r["check"] / r["list"]))
PY
