#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each on its seed corpus
# for a short while (SECONDS_EACH, default 20): a check that they still
# build and that nothing the seeds reach fails. Long runs: see README.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-fuzz  # the fuzz preset's
seconds=${SECONDS_EACH:-20}
cd "$top"
cmake --workflow --preset fuzz >/dev/null
for source in fuzz/*_fuzz.cc; do
  target=$(basename "$source" _fuzz.cc)
  corpus=$(mktemp -d)
  cp "$top/fuzz/corpus/$target"/* "$corpus/"
  status=0
  max_len=512
  [ "$target" = fat_volume ] && max_len=131072  # whole small images
  "$build/${target}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -print_final_stats=1 "$corpus" >"$corpus.log" 2>&1 || status=$?
  echo "$target: $(grep -E '^Done' "$corpus.log" || echo 'did not finish')"
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$corpus.log" >&2
    echo "fuzz: $target failed" >&2
    exit 1
  fi
  rm -rf "$corpus" "$corpus.log"
done
