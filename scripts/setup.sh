#!/usr/bin/env bash
# Installs with apt-get the Debian packages that a task needs and this
# machine lacks, saying which and why before it does; through sudo when not
# run as root. Nothing is installed, and apt-get not run, when nothing is
# missing.
#
#   bash scripts/setup.sh TASK...
#
#   build    building tarnix: g++, cmake, make, zlib1g-dev and libbz2-dev
#            (ZIP archives)
#   test     build's, and for the tests: libgtest-dev (GoogleTest),
#            dosfstools and mtools (FAT images), strace, groff-base (the
#            manual page's check), util-linux (setpriv, prlimit),
#            qemu-utils (qemu-img: VHD and qcow2 images), python3 (zlib
#            streams for the DEFLATE tests), fdisk (sfdisk: partitioned
#            disk images), genisoimage, xorriso and libcdio-utils (CD
#            images, read back by iso-info), zip and unzip (ZIP archives,
#            confirmed by unzip), 7zip (Deflate64 ZIP entries)
#   package  build's, and for the Debian package (cpack): file, and
#            dpkg-dev for the package's dependencies; lintian, which
#            checks it
#   ci       test's and package's, and for .ci/run: clang, libclang-rt-dev
#            (libFuzzer), clang-tidy, cppcheck
#   windows  the Windows build (the windows preset, tarnix.exe) and its
#            tests under wine: test's, and g++-mingw-w64-x86-64-posix,
#            libz-mingw-w64-dev (zlib for it), wine and wine64
#   bench    build's, and for bench/: libbenchmark-dev, zlib1g-dev and
#            libisal-dev (the bench preset), hyperfine, rhash, 7zip,
#            python3, time (GNU time), dosfstools, mtools, zip
set -euo pipefail

missing=()
# need PACKAGE PROBE...: PACKAGE is missing unless the probe command succeeds.
need() {
  local package=$1 known
  shift
  "$@" >/dev/null 2>&1 && return 0
  for known in "${missing[@]}"; do [ "$known" = "$package" ] && return 0; done
  missing+=("$package")
}
has() { command -v "$1"; }
# mkfs.fat is in /usr/sbin, which a user's PATH may lack.
has_admin() { PATH=$PATH:/usr/sbin:/sbin command -v "$1"; }
fuzzer_runtime() { compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-$(uname -m).a"; }

probe_build() {
  need g++ has g++
  need cmake has cmake
  need make has make
  need zlib1g-dev test -f /usr/include/zlib.h
  need libbz2-dev test -f /usr/include/bzlib.h
}
probe_test() {
  probe_build
  need libgtest-dev test -f /usr/include/gtest/gtest.h
  need dosfstools has_admin mkfs.fat
  need mtools has mcopy
  need strace test -x /usr/bin/strace
  need groff-base has groff
  need util-linux test -x /usr/bin/setpriv -a -x /usr/bin/prlimit
  need qemu-utils has qemu-img
  need python3 has python3
  need fdisk has_admin sfdisk
  need genisoimage has genisoimage
  need xorriso has xorriso
  need libcdio-utils has iso-info
  need zip has zip
  need unzip has unzip
  need 7zip has 7zz
}
probe_package() {
  probe_build
  need file has file
  need dpkg-dev has dpkg-shlibdeps
  need lintian has lintian
}
probe_ci() {
  probe_test
  probe_package
  need clang has clang++
  need libclang-rt-dev fuzzer_runtime
  need clang-tidy has clang-tidy
  need cppcheck has cppcheck
}
probe_windows() {
  probe_test
  need g++-mingw-w64-x86-64-posix has x86_64-w64-mingw32-g++-posix
  need libz-mingw-w64-dev test -f /usr/x86_64-w64-mingw32/include/zlib.h
  need wine has wine
  need wine64 test -x /usr/lib/wine/wine64
}
probe_bench() {
  probe_build
  need libbenchmark-dev test -f /usr/include/benchmark/benchmark.h
  need zlib1g-dev test -f /usr/include/zlib.h
  need libisal-dev test -f /usr/include/isa-l/crc.h
  need hyperfine has hyperfine
  need rhash has rhash
  need 7zip has 7zz
  need python3 has python3
  need time test -x /usr/bin/time
  need dosfstools has_admin mkfs.fat
  need mtools has mcopy
  need zip has zip
}

probe() {
  missing=()
  local task
  for task in "${tasks[@]}"; do "probe_$task"; done
}

tasks=("$@")
[ ${#tasks[@]} -gt 0 ] || { echo "usage: bash scripts/setup.sh build|test|package|ci|windows|bench..." >&2; exit 2; }
for task in "${tasks[@]}"; do
  case $task in
    build | test | package | ci | windows | bench) ;;
    *) echo "setup: no task $task (build, test, package, ci, windows, bench)" >&2; exit 2 ;;
  esac
done

probe
[ ${#missing[@]} -gt 0 ] || exit 0
needs="setup: ${tasks[*]} needs ${missing[*]}, missing here"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "$needs; not root, and no sudo: as root, run" >&2
  echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
command -v apt-get >/dev/null || { echo "$needs; no apt-get here: install them yourself" >&2; exit 1; }
echo "$needs: installing them with apt-get${as_root:+, through sudo (which may ask for your password)}"
"${as_root[@]}" apt-get update
# The lock timeout waits out another apt run (unattended upgrades, say).
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  -o DPkg::Lock::Timeout=300 "${missing[@]}"

probe
[ ${#missing[@]} -eq 0 ] || { echo "setup: still missing after the install: ${missing[*]}" >&2; exit 1; }
