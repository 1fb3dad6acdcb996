#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each on its seed corpus
# for a short while (SECONDS_EACH, default 20): a check that they still
# build and that nothing the seeds reach fails. Long runs: see README.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-fuzz}
seconds=${SECONDS_EACH:-20}
cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DTARNIX_FUZZ=ON -DTARNIX_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target split_path_fuzz dos_names_fuzz dos_resolve_fuzz >/dev/null
for target in split_path dos_names dos_resolve; do
  corpus=$(mktemp -d)
  cp "$top/fuzz/corpus/$target"/* "$corpus/"
  status=0
  "$build/${target}_fuzz" -max_total_time="$seconds" -max_len=512 -timeout=10 \
    -print_final_stats=1 "$corpus" >"$corpus.log" 2>&1 || status=$?
  echo "$target: $(grep -E '^Done' "$corpus.log" || echo 'did not finish')"
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$corpus.log" >&2
    echo "fuzz: $target failed" >&2
    exit 1
  fi
  rm -rf "$corpus" "$corpus.log"
done
