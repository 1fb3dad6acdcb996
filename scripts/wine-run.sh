#!/usr/bin/env bash
# Runs a Windows program under wine, as the cross build's tests do (the
# toolchain file makes it CMake's emulator):
#
#   bash scripts/wine-run.sh PROGRAM.exe [ARG...]
#
# Standard input and output are the program's own. Its standard error goes
# to a temporary file, copied to ours once it ends: wine's server and
# helpers hold on to the descriptors of the wine process that started them,
# and whoever waits for the end of a pipe they hold (ctest, a test's
# capture) would wait for ever. For the same reason the prefix and its
# server are started here with no descriptor of ours, once, under a lock.
#
# WINEPREFIX, when set, is the prefix; else each build directory has its
# own (wine-prefix beside the CMakeCache.txt above the program), made on
# first use (4 to 5 s, some 700 MB). LANG is C.UTF-8: under LANG=C wine
# garbles arguments and names beyond ASCII. `wineserver -k` with the same
# WINEPREFIX ends the server.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: wine-run.sh PROGRAM.exe [ARG...]" >&2; exit 2; }

program=$1
shift
if [ -z "${WINEPREFIX:-}" ]; then
  dir=$(cd "$(dirname "$program")" && pwd)
  build=$dir
  while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
  [ -f "$build/CMakeCache.txt" ] || build=$dir
  export WINEPREFIX=$build/wine-prefix
fi
export LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEDEBUG=-all
# No window, no Mono or Gecko installer: console programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" DISPLAY=

# The server, started with no descriptor of the caller's (nor the lock's),
# kept until `wineserver -k`; the prefix made once, by whoever takes the
# lock first.
mkdir -p "$WINEPREFIX"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.tarnix-ready" ]; then
    wineboot -i </dev/null >/dev/null 2>&1 9>&- || true
    touch "$WINEPREFIX/.tarnix-ready"
  fi
  wineserver -p </dev/null >/dev/null 2>&1 9>&- || true
) 9>"$WINEPREFIX.lock"

errors=$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")
trap 'rm -f "$errors"' EXIT
status=0
wine "$program" "$@" 2>"$errors" || status=$?
cat "$errors" >&2
exit "$status"
