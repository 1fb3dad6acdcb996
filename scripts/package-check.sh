#!/usr/bin/env bash
# Builds the Debian package and checks it: what it holds (the program, the
# manual page and the changelog compressed by gzip -9n, the copyright file
# in Debian's machine-readable format with LICENSE's text), that lintian
# finds no error and no warning in it, nor the program unhardened or
# holding a .comment section, then installs it with dpkg,
# runs the installed tarnix and reads its manual page, removes it and
# checks that nothing is left. Needs root (dpkg).
#
#   bash scripts/package-check.sh [BUILD_DIR]      (default build-package)
#
# A tarnix package, or a tarnix file in the package's places, that is there
# before the check starts was not installed by it: the check leaves it as
# it is and refuses to run, saying so, rather than replace or remove it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-package}
manual=/usr/share/man/man1/tarnix.1.gz
copyright=/usr/share/doc/tarnix/copyright
changelog=/usr/share/doc/tarnix/changelog.gz
fail() { echo "package: $*" >&2; exit 1; }

status=$(dpkg-query -W -f='${db:Status-Status}' tarnix 2>/dev/null || true)
case $status in
  "" | not-installed | config-files) ;;
  *) fail "tarnix is installed already (dpkg: $status), not by this check: left as it is," \
          "and not checked; remove it (dpkg -r tarnix) to run the check" ;;
esac
for path in /usr/bin/tarnix "$manual" /usr/share/man/man1/tarnix.1 "${copyright%/*}"; do
  [ ! -e "$path" ] || fail "$path is there already, not from this check: left as it is, and not" \
                           "checked; remove it to run the check"
done

command -v lintian >/dev/null || fail "lintian is missing: bash scripts/setup.sh package"

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNIX_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^project(tarnix VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
deb=$(ls "$build"/tarnix_"$version"_*.deb)

# check_gzip FILE: a file as gzip -9n makes it (no name, no time stamp,
# the best compression).
check_gzip() {
  local file=$1 header
  gzip -t "$file" || fail "$file is not whole"
  # Bytes 3 to 8 of the header: flags, time stamp, extra flags (2: -9).
  header=$(od -An -tx1 -j3 -N6 "$file" | tr -d ' \n')
  [ "$header" = 000000000002 ] || fail "$file was not made by gzip -9n (header $header)"
}

# check_manual FILE: a manual page compressed by gzip -9n, naming this
# version, rendering cleanly.
check_manual() {
  local file=$1
  check_gzip "$file"
  zcat "$file" | grep -q "tarnix $version" || fail "$file does not name version $version"
  zcat "$file" | groff -ww -z -man 2>&1 | { ! grep . ; } || fail "$file has warnings"
}

# check_copyright FILE: the machine-readable form, holding LICENSE's
# copyright line and, one blank in, its text (" ." for an empty line).
check_copyright() {
  local file=$1 holder
  [ "$(head -n 1 "$file")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "$file does not start with the Format line"
  holder=$(sed -n 's/^Copyright (c) //p' "$top/LICENSE")
  grep -qx "Files: \*" "$file" || fail "$file has no Files: * paragraph"
  grep -qx "Copyright: $holder" "$file" || fail "$file does not say Copyright: $holder"
  cmp -s <(sed -n '/^License: Expat$/,$p' "$file" | tail -n +2 | sed 's/^ //; s/^\.$//') \
         <(sed -n '/^Permission is hereby granted/,$p' "$top/LICENSE") ||
    fail "$file does not hold LICENSE's text under License: Expat"
}

# check_changelog FILE: Debian's changelog, compressed by gzip -9n, its
# first entry this version's.
check_changelog() {
  local file=$1
  check_gzip "$file"
  zcat "$file" | head -n 1 | grep -q "^tarnix ($version) " ||
    fail "$file does not begin with version $version"
}

# Every tag lintian shows is printed; an error (E:) or a warning (W:)
# fails the check, and so do the notes (I:) on the program's hardening and
# on sections its stripping left. Its notes on being run as root go to
# standard error and are dropped.
tags=$(lintian --display-info --pedantic --fail-on none "$deb" 2>/dev/null) ||
  fail "lintian could not check $(basename "$deb")"
[ -z "$tags" ] || echo "$tags"
! grep -q '^[EW]: ' <<<"$tags" || fail "lintian finds errors or warnings in $(basename "$deb")"
! grep -qE '^I: .* (hardening-|binary-has-unneeded-section)' <<<"$tags" ||
  fail "lintian finds tarnix not hardened or not stripped whole in $(basename "$deb")"

contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
[ -x "$contents/usr/bin/tarnix" ] || fail "no /usr/bin/tarnix in $(basename "$deb")"
[ ! -e "$contents/usr/share/man/man1/tarnix.1" ] || fail "the manual page is packed uncompressed"
check_manual "$contents$manual"
check_copyright "$contents$copyright"
check_changelog "$contents$changelog"

# From here a failure removes the package again: it is this check's own.
trap 'rm -rf "$contents"; dpkg -r tarnix >/dev/null 2>&1 || true' EXIT
dpkg -i "$deb" >/dev/null
banner=$(/usr/bin/tarnix 2>&1 >/dev/null | head -n 1)
[ "$banner" = "Tarnix version $version (c) the tarnix developers" ] || fail "installed banner: $banner"
check_manual "$manual"
check_copyright "$copyright"
check_changelog "$changelog"
out=$(cd "$top" && /usr/bin/tarnix README.MD 2>/dev/null)
case "$out" in *"README   MD"*"1 file(s) were tarnixed"*) ;; *) fail "installed tarnix lists: $out" ;; esac

dpkg -r tarnix >/dev/null
trap 'rm -rf "$contents"' EXIT
dpkg -s tarnix >/dev/null 2>&1 && fail "still installed after removal"
for path in /usr/bin/tarnix "$manual" "${copyright%/*}"; do
  [ ! -e "$path" ] || fail "$path is left after removal"
done
echo "package: $(basename "$deb") is lintian clean, holds its copyright, changelog and compressed" \
     "manual page, installs, runs, reads its manual and removes cleanly"
