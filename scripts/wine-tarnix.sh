#!/usr/bin/env bash
# Stands in for tarnix in the end-to-end tests when they test tarnix.exe
# (TARNIX_TEST_BINARY, with TARNIX_TEST_PLATFORM=windows): runs it under
# wine through wine-run.sh, with each host directory or image that -m is
# given as Windows names it: wine's drive Z: is /, so -m X:=/tmp/T1 is
# -m X:=Z:\tmp\T1. Every other argument stays as it is: a file
# specification or listing path beginning with / names the same file on
# the current drive, which under /tmp is Z: too.
set -euo pipefail
here=$(dirname "$0")
exe=${TARNIX_TEST_BINARY:?TARNIX_TEST_BINARY names tarnix.exe}

args=()
for arg in "$@"; do
  if [[ $arg =~ ^([A-Za-z]:=)(/.*)$ ]]; then
    path=${BASH_REMATCH[2]}
    args+=("${BASH_REMATCH[1]}Z:${path//\//\\}")
  else
    args+=("$arg")
  fi
done
exec bash "$here/wine-run.sh" "$exe" "${args[@]}"
