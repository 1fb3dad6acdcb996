#!/usr/bin/env bash
# clang-tidy (.clang-tidy) and cppcheck (.cppcheck-suppressions) over src/.
# Fails on any finding. clang-tidy takes one file a process, JOBS (default:
# all cores) at a time; each file's findings are printed together.
#
#   JOBS=N bash scripts/static-checks.sh [BUILD_DIR]      (default build-static)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-static}
jobs=${JOBS:-$(nproc)}
cd "$top"

cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DTARNIX_TESTS=ON >/dev/null
mapfile -t sources < <(find src -name '*.cc' | sort)
mapfile -t program < <(find src -name '*.cc' ! -name '*_test.cc' | sort)

echo "clang-tidy: ${#sources[@]} files, $jobs at a time"
export build
printf '%s\0' "${sources[@]}" | xargs -0 -n 1 -P "$jobs" sh -c \
  'out=$(clang-tidy --quiet -p "$build" "$1" 2>/dev/null) || { printf "%s\n" "$out"; exit 1; }' sh ||
  { echo "static checks: clang-tidy found the above" >&2; exit 1; }

# cppcheck reads the program's own sources; it cannot parse GoogleTest's macros.
echo "cppcheck: ${#program[@]} files"
cppcheck --enable=warning,style,performance,portability --std=c++20 --inline-suppr \
  --error-exitcode=1 --quiet --suppressions-list=.cppcheck-suppressions -I src "${program[@]}"
echo "static checks: clean"
