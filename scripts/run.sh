#!/usr/bin/env bash
# The run command: installs what building needs and this machine lacks
# (scripts/setup.sh build, through sudo when not root), builds tarnix in
# build/ and runs it with the arguments given, in the directory this was
# started from. What the set-up and the build print goes to standard error.
#
#   bash scripts/run.sh [ARGUMENT]...        e.g. bash scripts/run.sh '*.*'
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
{
  bash "$top/scripts/setup.sh" build
  cmake -S "$top" -B "$top/build" && cmake --build "$top/build" -j"$(nproc)" --target tarnix
} >&2
exec "$top/build/tarnix" "$@"
