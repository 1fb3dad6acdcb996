#!/usr/bin/env bash
# Many arguments and large directories (never part of the tests):
#  1. NAMES files named by their host names on the command line, as
#     `tarnix *` gives them, beside the same files as one '*.*';
#  2. peak resident memory over directories of each of COUNTS entries, per
#     entry beyond the names' own bytes;
#  3. an absolute path run from a subdirectory of a directory of ENTRIES
#     entries, which must not read that directory.
#
#   bash bench/args.sh [-n NAMES] [-s SIZE] [-d COUNTS] [-m ENTRIES] [WORK_DIR]
#                                        (needs hyperfine and GNU time)
#
#   -n NAMES    files named one by one (default 20000)
#   -s SIZE     their size: bytes, or with K, M or G after (default 16)
#   -d COUNTS   directory sizes for the memory figures, comma-separated
#               (default 1000,300000)
#   -m ENTRIES  the large directory's entries (default 1000000)
#   WORK_DIR    where the files and the build go (default /tmp/tarnix-args)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
names=20000
size=16
counts=(1000 300000)
entries=1000000
while getopts n:s:d:m: option; do
  case $option in
    n) names=$(bench_count "$OPTARG") ;;
    s) size=$(bench_bytes "$OPTARG") ;;
    d) IFS=, read -r -a counts <<<"$OPTARG"
       for count in "${counts[@]}"; do bench_count "$count" >/dev/null; done ;;
    m) entries=$(bench_count "$OPTARG") ;;
    *) echo "usage: bash bench/args.sh [-n NAMES] [-s SIZE] [-d COUNTS] [-m ENTRIES] [WORK_DIR]" >&2
       exit 2 ;;
  esac
done
shift $((OPTIND - 1))
work=${1:-/tmp/tarnix-args}
bench_build

bench_dat_files "$work/args" "$names" "$size" "file number %07d.data"
(cd "$work/args" && hyperfine --warmup 2 --min-runs 5 --style basic -S bash \
  --export-json "$work/args.json" \
  -n 'host names' "$tarnix * >/dev/null" -n "'*.*'" "$tarnix '*.*' >/dev/null")
python3 - "$work/args.json" "$names" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
print("%s host-name arguments over '*.*': %.2f" % (f"{int(sys.argv[2]):,}", r["host names"] / r["'*.*'"]))
PY

peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
mkdir -p "$work/empty"
base=$(cd "$work/empty" && peak_kib "$tarnix" '*.NONE')
for count in "${counts[@]}"; do
  bench_dat_files "$work/dir$count" "$count" 0 "file number %07d.data"
  peak=$(cd "$work/dir$count" && peak_kib "$tarnix" '*.NONE')
  name_bytes=$(python3 -c "import os; print(sum(len(n) + 1 for n in os.listdir('$work/dir$count')))")
  python3 -c "
count, peak, base, names = $count, $peak, $base, $name_bytes
print(f'{count:7d} entries: peak {peak} KiB, {base} KiB with none; '
      f'{((peak - base) * 1024 - names) / count:.0f} bytes an entry beyond its name\'s {names / count:.0f}')"
done

big=$work/million
if [ "$(cat "$big.made" 2>/dev/null)" != "$entries entries" ]; then
  rm -rf "$big" "$big.made" && mkdir -p "$big/sub"
  python3 -c "
import os
for i in range($entries): open(os.path.join('$big', 'f%07d' % i), 'w').close()"
  echo "$entries entries" >"$big.made"
fi
shown_entries=$(python3 -c "print(f'{$entries:,}')")
(cd "$big/sub" && /usr/bin/time -f "/etc/hostname from below $shown_entries entries: %e s, %M KiB" \
  "$tarnix" /etc/hostname >/dev/null 2>"$work/million.err"; tail -n 1 "$work/million.err")
