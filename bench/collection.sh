#!/usr/bin/env bash
# Archives and images as directories (-a), on cached files (never part of
# the tests), each pair side by side in one hyperfine run:
#  1. -a -s beside -s over a tree that holds no archive or image: what
#     noting, as each file is read, whether a medium could read it costs;
#  2. -a -s over a tree of ARCHIVES ZIP archives of ENTRIES entries each
#     beside -s over the same files extracted to folders, one a ZIP;
# and the peak resident memory of each -a -s run.
#
#   bash bench/collection.sh [-d DIRS] [-f FILES] [-z ARCHIVES] [-e ENTRIES] [WORK_DIR]
#                                        (needs hyperfine, python3, GNU time)
#
#   -d DIRS      directories of the plain tree (default 100)
#   -f FILES     files in each (default 200): sizes from 100 bytes to
#                200 KiB, text and binary, as a DOS collection holds
#   -z ARCHIVES  ZIP archives (default 2000), 100 to a directory
#   -e ENTRIES   entries in each (default 20), of the same mix
#   WORK_DIR     where the trees and the build go (default /tmp/tarnix-collection)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
dirs=100
files=200
archives=2000
entries=20
while getopts d:f:z:e: option; do
  case $option in
    d) dirs=$(bench_count "$OPTARG") ;;
    f) files=$(bench_count "$OPTARG") ;;
    z) archives=$(bench_count "$OPTARG") ;;
    e) entries=$(bench_count "$OPTARG") ;;
    *) echo "usage: bash bench/collection.sh [-d DIRS] [-f FILES] [-z ARCHIVES] [-e ENTRIES] [WORK_DIR]" >&2
       exit 2 ;;
  esac
done
shift $((OPTIND - 1))
work=${1:-/tmp/tarnix-collection}
bench_build

made="$dirs x $files plain, $archives x $entries zipped"
if [ "$(cat "$work/trees.made" 2>/dev/null)" != "$made" ]; then
  rm -rf "$work/plain" "$work/zips" "$work/flat" "$work/trees.made"
  python3 - "$work" "$dirs" "$files" "$archives" "$entries" <<'PY'
import os, random, sys, zipfile
work, dirs, files, archives, entries = sys.argv[1], *map(int, sys.argv[2:])
random.seed(1994)
letters = "etaoinshrdlcumwfgypbvkjxqz"
vocabulary = ["".join(random.choice(letters) for _ in range(random.randint(2, 9)))
              for _ in range(5000)]

# Text (documentation, sources, batch files) and binary (programs, data):
# binary as random bytes with runs, about as compressible as DOS programs.
def content(size):
    if random.random() < 0.5:
        words = " ".join(random.choice(vocabulary) for _ in range(size // 5 + 1))
        return words.encode()[:size]
    out = bytearray()
    while len(out) < size:
        out += os.urandom(random.randint(16, 256)) + bytes(random.randint(0, 128))
    return bytes(out[:size])

def size():
    return random.choice([100, 500, 2000, 4000, 8000, 20000, 60000, 200000]
                         if random.random() < 0.1 else [100, 500, 2000, 4000, 8000])

for d in range(dirs):
    path = os.path.join(work, "plain", "D%03d" % d)
    os.makedirs(path)
    for f in range(files):
        with open(os.path.join(path, "F%03d.DAT" % f), "wb") as out:
            out.write(content(size()))
for a in range(archives):
    folder = "G%03d" % (a // 100)
    os.makedirs(os.path.join(work, "zips", folder), exist_ok=True)
    flat = os.path.join(work, "flat", folder, "A%04d" % a)
    os.makedirs(flat)
    with zipfile.ZipFile(os.path.join(work, "zips", folder, "A%04d.ZIP" % a), "w",
                         zipfile.ZIP_DEFLATED) as archive:
        for e in range(entries):
            name, data = "F%02d.DAT" % e, content(size())
            archive.writestr(name, data)
            with open(os.path.join(flat, name), "wb") as out:
                out.write(data)
PY
  echo "$made" >"$work/trees.made"
fi

echo "plain tree: $(du -sh "$work/plain" | cut -f1); archives: $(du -sh "$work/zips" | cut -f1)," \
  "extracted: $(du -sh "$work/flat" | cut -f1)"
hyperfine -N --warmup 3 --runs 15 \
  --command-name="plain tree, -s" "$tarnix -m C:=$work/plain -s C:\\*.*" \
  --command-name="plain tree, -a -s" "$tarnix -m C:=$work/plain -a -s C:\\*.*"
hyperfine -N --warmup 2 --runs 10 \
  --command-name="extracted, -s" "$tarnix -m C:=$work/flat -s C:\\*.*" \
  --command-name="archives, -a -s" "$tarnix -m C:=$work/zips -a -s C:\\*.*"
for tree in plain zips; do
  /usr/bin/time -f "-a -s over $tree: peak resident %M KiB" \
    "$tarnix" -m "C:=$work/$tree" -a -s 'C:\*.*' >/dev/null 2>"$work/time.err" || true
  tail -1 "$work/time.err"
done
