#!/usr/bin/env bash
# The Windows build and its tests, as CI runs them: installs what is missing
# (scripts/setup.sh windows), then the windows preset's workflow (tarnix.exe
# and its unit tests, cross-built with mingw-w64 and run under wine, and
# the ZIP), then the end-to-end tests of a native build of their own
# (build-wine-e2e/) against tarnix.exe under wine. Ends wine's server
# whatever happens.
#
#   bash scripts/windows-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh windows
export PATH="$PATH:/usr/sbin:/sbin"
export WINEPREFIX="$PWD/build-windows/wine-prefix"
trap 'wineserver -k 2>/dev/null || true' EXIT
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake --workflow --preset windows
cmake -S . -B build-wine-e2e -DCMAKE_BUILD_TYPE=Release
cmake --build build-wine-e2e -j"$jobs"
TARNIX_TEST_BINARY="$PWD/build-windows/tarnix.exe" TARNIX_TEST_PLATFORM=windows \
  ctest --test-dir build-wine-e2e --output-on-failure -j"$jobs"
