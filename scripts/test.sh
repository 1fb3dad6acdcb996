#!/usr/bin/env bash
# The test command: installs what the tests need and this machine lacks
# (scripts/setup.sh test, through sudo when not root), then builds in build/
# and runs the tests, on all cores: all but those labelled slow, or every
# one with CI=true in the environment (as .ci/run sets it).
#
#   bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
# The FAT tests make their images with mkfs.fat, from /usr/sbin, which a
# user's PATH may lack.
export PATH="$PATH:/usr/sbin:/sbin"
jobs=$(nproc)
leave_out=(-LE slow)
if [ "${CI:-}" = true ]; then leave_out=(); fi
cmake -S . -B build && cmake --build build -j"$jobs" &&
  ctest --test-dir build --output-on-failure -j"$jobs" "${leave_out[@]}"
