#!/usr/bin/env bash
# Builds the Debian package, installs it with dpkg, runs the installed
# tarnix and reads its manual page, then removes it and checks that
# nothing is left. Needs root (dpkg).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-package}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNIX_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^project(tarnix VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
deb=$(ls "$build"/tarnix_"$version"_*.deb)

fail() { echo "package: $*" >&2; exit 1; }
dpkg -i "$deb" >/dev/null
banner=$(/usr/bin/tarnix 2>&1 >/dev/null | head -n 1)
[ "$banner" = "Tarnix version $version (c) the tarnix developers" ] || fail "installed banner: $banner"
manual=/usr/share/man/man1/tarnix.1
[ -f "$manual" ] || fail "no manual page at $manual"
grep -q "tarnix $version" "$manual" || fail "the manual page does not name version $version"
groff -ww -z -man "$manual" 2>&1 | { ! grep . ; } || fail "the manual page has warnings"
out=$(cd "$top" && /usr/bin/tarnix README.MD 2>/dev/null)
case "$out" in *"README   MD"*"1 file(s) were tarnixed"*) ;; *) fail "installed tarnix lists: $out" ;; esac

dpkg -r tarnix >/dev/null
dpkg -s tarnix >/dev/null 2>&1 && fail "still installed after removal"
[ ! -e /usr/bin/tarnix ] && [ ! -e "$manual" ] || fail "files left after removal"
echo "package: $(basename "$deb") installs, runs, reads its manual and removes cleanly"
