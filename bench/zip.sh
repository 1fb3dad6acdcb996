#!/usr/bin/env bash
# Listing a ZIP archive of deflated files beside unzip -p | cksum on the
# same archive, and a stored one beside the same files on the host, in
# one run each (hyperfine). SIZE_MB (default 100) of files of 1 MiB.
#
#   SIZE_MB=100 bash bench/zip.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tarnix=${1:-$top/build}/tarnix
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"
for i in $(seq 1 "${SIZE_MB:-100}"); do
  # Half text, half noise: deflate has work to do both ways.
  { seq "$i" 60000 | head -c 524288; head -c 524288 /dev/urandom; } > "$work/files/F$i.DAT"
done
(cd "$work/files" && zip -q -6 ../deflated.zip ./* && zip -q -0 ../stored.zip ./*)
cd "$work"
hyperfine -N --warmup 1 --runs 5 \
  "$tarnix -m Z:=deflated.zip Z:\\*.*" \
  "sh -c 'unzip -p deflated.zip | cksum'" \
  "$tarnix -m Z:=stored.zip Z:\\*.*" \
  "$tarnix -m X:=files X:\\*.*"
