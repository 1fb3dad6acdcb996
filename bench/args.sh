#!/usr/bin/env bash
# Many arguments and large directories (never part of the tests):
#  1. 20,000 files named by their host names on the command line, as
#     `tarnix *` gives them, beside the same files as one '*.*';
#  2. peak resident memory over directories of 1,000 and 300,000 entries,
#     per entry beyond the names' own bytes;
#  3. an absolute path run from a subdirectory of a directory of 1,000,000
#     entries, which must not read that directory.
#
#   bash bench/args.sh [WORK_DIR]      (needs hyperfine and GNU time)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/tarnix-args}
. "$top/bench/lib.sh"

make_files() {  # make_files DIR COUNT SIZE: files "file number N.data" of SIZE bytes
  local dir=$1 count=$2 size=$3
  [ "$(find "$dir" -maxdepth 1 -type f 2>/dev/null | wc -l)" -eq "$count" ] && return
  rm -rf "$dir" && mkdir -p "$dir"
  python3 - "$dir" "$count" "$size" <<'PY'
import os, sys
d, n, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(n):
    with open(os.path.join(d, "file number %07d.data" % i), "wb") as f:
        f.write(b"x" * size)
PY
}

make_files "$work/args" 20000 16
(cd "$work/args" && hyperfine --warmup 2 --min-runs 5 --style basic -S bash \
  --export-json "$work/args.json" \
  -n 'host names' "$tarnix * >/dev/null" -n "'*.*'" "$tarnix '*.*' >/dev/null")
python3 - "$work/args.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print("20,000 host-name arguments over '*.*': %.2f" % (r["host names"] / r["'*.*'"]))
PY

peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
mkdir -p "$work/empty"
base=$(cd "$work/empty" && peak_kib "$tarnix" '*.NONE')
for count in 1000 300000; do
  make_files "$work/dir$count" "$count" 0
  peak=$(cd "$work/dir$count" && peak_kib "$tarnix" '*.NONE')
  names=$(python3 -c "import os; print(sum(len(n) + 1 for n in os.listdir('$work/dir$count')))")
  python3 -c "
count, peak, base, names = $count, $peak, $base, $names
print(f'{count:7d} entries: peak {peak} KiB, {base} KiB with none; '
      f'{((peak - base) * 1024 - names) / count:.0f} bytes an entry beyond its name\'s {names / count:.0f}')"
done

big=$work/million
if [ ! -d "$big/sub" ]; then
  mkdir -p "$big/sub"
  python3 -c "
import os
for i in range(1000000): open(os.path.join('$big', 'f%07d' % i), 'w').close()"
fi
(cd "$big/sub" && /usr/bin/time -f '/etc/hostname from below 1,000,000 entries: %e s, %M KiB' \
  "$tarnix" /etc/hostname >/dev/null 2>"$work/million.err"; tail -n 1 "$work/million.err")
