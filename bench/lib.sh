# shellcheck shell=bash
# Sourced by the benchmark scripts, which set $top first.
#   bench_bytes TEXT        prints TEXT as bytes: a number, or one with K, M
#                           or G after it (1024, 1024^2, 1024^3 times)
#   bench_count TEXT        prints TEXT if it is a whole number above 0
#   bench_build             builds tarnix in release under $work/build and
#                           sets $tarnix to it
#   bench_dat_files DIR COUNT SIZE [FORMAT]
#                           makes DIR hold COUNT files F00000.DAT ... (or
#                           named by the printf-style FORMAT of their
#                           number) of SIZE random bytes each, unless it
#                           holds them already

bench_bytes() {
  local text=$1 unit=1
  case $text in
    *[Kk]) unit=1024 ;;
    *[Mm]) unit=$((1024 * 1024)) ;;
    *[Gg]) unit=$((1024 * 1024 * 1024)) ;;
  esac
  [ "$unit" -eq 1 ] || text=${text%?}
  case $text in
    "" | *[!0-9]*) echo "bench: not a size: $1 (bytes, or with K, M or G after)" >&2; return 1 ;;
  esac
  echo $((10#$text * unit))
}

bench_count() {
  case $1 in
    "" | *[!0-9]* | 0) echo "bench: not a count: $1" >&2; return 1 ;;
  esac
  echo $((10#$1))
}

bench_build() {
  build=$work/build
  mkdir -p "$work"
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNIX_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target tarnix >/dev/null
  tarnix=$build/tarnix
}

# DIR.made, beside DIR so that no listing of DIR sees it, records what DIR
# was made for.
bench_dat_files() {
  local dir=$1 count=$2 size=$3 format=${4:-F%05d.DAT}
  local made="$count files of $size bytes named $format"
  [ "$(cat "$dir.made" 2>/dev/null)" = "$made" ] && return
  rm -rf "$dir" "$dir.made" && mkdir -p "$dir"
  python3 - "$dir" "$count" "$size" "$format" <<'PY'
import os, sys
d, n, size, form = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
for i in range(n):
    with open(os.path.join(d, form % i), "wb") as f:
        f.write(os.urandom(size))
PY
  echo "$made" >"$dir.made"
}
