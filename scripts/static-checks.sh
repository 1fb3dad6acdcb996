#!/usr/bin/env bash
# clang-tidy (.clang-tidy) and cppcheck (.cppcheck-suppressions) over src/,
# and no loop among the includes of its modules.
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
# The files only the Windows build compiles (CMakeLists.txt picks them) are
# checked through that build's commands, where its toolchain is installed.
windows_only='(windows|dos_stream_reader)[^/]*\.cc$'
mapfile -t sources < <(find src -name '*.cc' | grep -Ev "$windows_only" | sort)
mapfile -t windows < <(find src -name '*.cc' | grep -E "$windows_only" | sort)
mapfile -t program < <(find src -name '*.cc' ! -name '*_test.cc' | grep -Ev "$windows_only" | sort)
mapfile -t windows_program < <(printf '%s\n' "${windows[@]}" | grep -v '_test\.cc$')

# tidy BUILD_DIR FILE... [-- EXTRA_ARG...]: clang-tidy over each file.
tidy() {
  local dir=$1
  shift
  local files=() extra=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do files+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  for arg in "$@"; do extra+=("--extra-arg=$arg"); done
  export dir
  printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$jobs" sh -c \
    'out=$(clang-tidy --quiet -p "$dir" "$@" 2>/dev/null) || { printf "%s\n" "$out"; exit 1; }' \
    sh "${extra[@]}" ||
    { echo "static checks: clang-tidy found the above" >&2; exit 1; }
}

echo "clang-tidy: ${#sources[@]} files, $jobs at a time"
tidy "$build" "${sources[@]}"

if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  # clang reads mingw-w64's headers as its target's; libstdc++'s are GCC's.
  gcc_include=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")/include/c++
  cmake -S . -B "$build-windows" --toolchain cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  echo "clang-tidy, Windows build: ${#windows[@]} files"
  tidy "$build-windows" "${windows[@]}" -- --target=x86_64-w64-mingw32 \
    "-isystem$gcc_include" "-isystem$gcc_include/x86_64-w64-mingw32"
else
  echo "clang-tidy, Windows build: skipped (no mingw-w64: bash scripts/setup.sh windows)"
fi

# cppcheck reads the program's own sources; it cannot parse GoogleTest's macros.
echo "cppcheck: ${#program[@]} files"
cppcheck --enable=warning,style,performance,portability --std=c++20 --inline-suppr \
  --error-exitcode=1 --quiet --suppressions-list=.cppcheck-suppressions -I src "${program[@]}"
echo "cppcheck, Windows build: ${#windows_program[@]} files"
cppcheck --enable=warning,style,performance,portability --std=c++20 --inline-suppr \
  --error-exitcode=1 --quiet --suppressions-list=.cppcheck-suppressions -I src -D_WIN32 \
  "${windows_program[@]}"
# No module calls back into one that calls it: the includes among src/'s
# modules (NAME.h and NAME.cc together, a host's _windows variant with its
# own) make no loop.
echo "include loops: src/"
python3 - <<'PY'
import os, re, sys
edges = {}
for root, _, files in os.walk("src"):
    for name in files:
        if not re.search(r"\.(cc|h)$", name) or name.endswith("_test.cc"):
            continue
        path = os.path.join(root, name)
        module = re.sub(r"(_windows)?\.(cc|h)$", "", path)
        with open(path, encoding="utf-8", errors="replace") as f:
            for included in re.findall(r'^#include "([^"]+)"', f.read(), re.M):
                other = "src/" + re.sub(r"\.(cc|h)$", "", included)
                if other != module:
                    edges.setdefault(module, set()).add(other)
state, loops = {}, []
def visit(module, trail):
    state[module] = 1
    for other in sorted(edges.get(module, ())):
        if state.get(other) == 1:
            loops.append(trail[trail.index(other):] + [other])
        elif other not in state:
            visit(other, trail + [other])
    state[module] = 2
for module in sorted(edges):
    if module not in state:
        visit(module, [module])
for loop in loops:
    print("include loop: " + " -> ".join(loop))
sys.exit(1 if loops else 0)
PY
echo "static checks: clean"
