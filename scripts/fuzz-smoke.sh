#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each on its seed corpus
# for a short while (SECONDS_EACH, default 20): a check that they still
# build and that nothing the seeds reach fails. JOBS targets (default: all
# cores) run at a time, each one process; their results are printed in
# order at the end. Long runs: see README.
#
#   JOBS=N SECONDS_EACH=S bash scripts/fuzz-smoke.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-fuzz  # the fuzz preset's
seconds=${SECONDS_EACH:-20}
jobs=${JOBS:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cd "$top"
cmake --workflow --preset fuzz >/dev/null

work=$(mktemp -d)
# run_target NAME: NAME's fuzzer on a copy of its seeds, its output in
# $work/NAME.log and its exit status in $work/NAME.status.
run_target() {
  local target=$1 status=0 max_len=512
  mkdir "$work/$target"
  cp "$top/fuzz/corpus/$target"/* "$work/$target/"
  case $target in fat_volume | iso_volume | dos_tree | dos_media_walk) max_len=131072 ;; esac  # whole small images
  [ "$target" = disk_container ] && max_len=32768  # small images in containers
  case $target in deflate64 | deflate_zlib) max_len=4096 ;; esac
  [ "$target" = zip_archive ] && max_len=8192  # small archives whole
  "$build/${target}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -print_final_stats=1 "$work/$target" >"$work/$target.log" 2>&1 || status=$?
  echo "$status" >"$work/$target.status"
}

targets=()
for source in fuzz/*_fuzz.cc; do
  targets+=("$(basename "$source" _fuzz.cc)")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "${targets[-1]}" &
done
wait

failed=0
for target in "${targets[@]}"; do
  echo "$target: $(grep -E '^Done' "$work/$target.log" || echo 'did not finish')"
  if [ "$(cat "$work/$target.status")" -ne 0 ]; then
    tail -n 40 "$work/$target.log" >&2
    echo "fuzz: $target failed" >&2
    failed=1
  fi
done
rm -rf "$work"
exit "$failed"
