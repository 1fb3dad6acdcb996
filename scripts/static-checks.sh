#!/usr/bin/env bash
# clang-tidy (.clang-tidy) and cppcheck (.cppcheck-suppressions) over src/.
# Fails on any finding.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-static}
cd "$top"

cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DTARNIX_TESTS=ON >/dev/null
mapfile -t sources < <(find src -name '*.cc' | sort)
mapfile -t program < <(find src -name '*.cc' ! -name '*_test.cc' | sort)

echo "clang-tidy: ${#sources[@]} files"
clang-tidy --quiet -p "$build" "${sources[@]}" 2>/dev/null

# cppcheck reads the program's own sources; it cannot parse GoogleTest's macros.
echo "cppcheck: ${#program[@]} files"
cppcheck --enable=warning,style,performance,portability --std=c++20 --inline-suppr \
  --error-exitcode=1 --quiet --suppressions-list=.cppcheck-suppressions -I src "${program[@]}"
echo "static checks: clean"
