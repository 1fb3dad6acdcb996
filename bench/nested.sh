#!/usr/bin/env bash
# Files read as drives past the memory they may hold together (never part
# of the tests), each run once under GNU time for its elapsed time and
# most memory:
#   one    a small ZIP of a 256 MiB archive, given to 15 drives (-m B:=A:\BIG.ZIP
#          ... -m P:=A:\BIG.ZIP), and again under an address-space limit
#   many   a small ZIP of 15 such archives, each given to a drive of its own,
#          and again under the limit
#   chain  an 8-level chain of 230 MiB archives, each inside the one before,
#          from a file of a few KiB
#   jump   a 300 MiB FAT image whose file's clusters alternate between the
#          volume's two ends, bzip2'd in a ZIP, beside the image itself
#   disks  a 128 MiB FAT image holding 1,500 floppy images in one directory,
#          deflated in a ZIP, walked with -a -s: every floppy is entered
#          through the directory that holds it, which is read once
# All inputs are bzip2'd by zip: their archives are tiny. The large files
# they are made of are removed once packed; WORK_DIR keeps the packed ones
# (and the jump image) for the next run.
#
#   bash bench/nested.sh [-j CLUSTERS] [-l KIB] [-t TARNIX] [WORK_DIR]
#                                (needs zip, dosfstools, mtools, GNU time)
#
#   -j CLUSTERS  how many clusters of 8 KiB the jumping file has (default 4000)
#   -l KIB       the address-space limit (ulimit -v) of the limited runs
#                (default 4000000)
#   -t TARNIX    the tarnix to run (default: this tree's, built in release
#                under WORK_DIR), so that another build can be measured alike
#   WORK_DIR     where the inputs go (default /tmp/tarnix-nested)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
clusters=4000
limit=4000000
given=
while getopts j:l:t: option; do
  case $option in
    j) clusters=$(bench_count "$OPTARG") ;;
    l) limit=$(bench_count "$OPTARG") ;;
    t) given=$OPTARG ;;
    *) echo "usage: bash bench/nested.sh [-j CLUSTERS] [-l KIB] [-t TARNIX] [WORK_DIR]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
work=${1:-/tmp/tarnix-nested}
mkdir -p "$work"
if [ -n "$given" ]; then tarnix=$given; else bench_build; fi
export MTOOLS_SKIP_CHECK=1
cd "$work"

# BIG.ZIP: a stored file of zeros, 4 KiB short of 256 MiB.
if [ ! -f one.zip ] || [ ! -f many.zip ]; then
  rm -rf pack && mkdir pack
  truncate -s $((256 * 1024 * 1024 - 4096)) pack/Z.BIN
  (cd pack && zip -q -0 BIG.ZIP Z.BIN && rm Z.BIN)
  (cd pack && zip -q -Z bzip2 ../one.zip BIG.ZIP)
  for letter in B C D E F G H I J K L M N O P; do ln pack/BIG.ZIP "pack/BIG$letter.ZIP"; done
  (cd pack && zip -q -Z bzip2 ../many.zip BIG?.ZIP)
  rm -rf pack
fi
# N1.ZIP ... N8.ZIP: each 220 MiB of zeros stored, and the next bzip2'd.
if [ ! -f chain.zip ]; then
  rm -rf pack && mkdir pack
  (cd pack && truncate -s 220M PAD.BIN && echo hello >HELLO.TXT && zip -q -0 N8.ZIP PAD.BIN HELLO.TXT &&
    for k in 7 6 5 4 3 2 1; do
      zip -q -0 "N$k.ZIP" PAD.BIN && zip -q -Z bzip2 "N$k.ZIP" "N$((k + 1)).ZIP" && rm "N$((k + 1)).ZIP"
    done && zip -q -Z bzip2 ../chain.zip N1.ZIP)
  rm -rf pack
fi
# JUMP.DAT on a 300 MiB FAT16 image, its clusters moved to alternate
# between the first free ones and the last.
made="$clusters clusters of 8 KiB"
if [ "$(cat jump.made 2>/dev/null)" != "$made" ]; then
  rm -f jump.img jump.zip jump.made FAT.IMG
  python3 - "$clusters" <<'PY'
import sys
with open("JUMP.DAT", "w") as f:
    for c in range(int(sys.argv[1])):
        f.write(("cluster %06d of the file that jumps\n" % c) * 215 + "x" * 22)  # 8 KiB
PY
  mkfs.fat -C jump.img 307200 >/dev/null
  mcopy -i jump.img JUMP.DAT ::JUMP.DAT
  rm JUMP.DAT
  python3 - jump.img <<'PY'
import struct, sys
path = sys.argv[1]
img = bytearray(open(path, "rb").read())
bps, spc, res, nfats = struct.unpack_from("<HBHB", img, 11)
roots = struct.unpack_from("<H", img, 17)[0]
total = struct.unpack_from("<H", img, 19)[0] or struct.unpack_from("<I", img, 32)[0]
fatsz = struct.unpack_from("<H", img, 22)[0]
rootoff = (res + nfats * fatsz) * bps
data = rootoff + roots * 32
cb = bps * spc
nclus = (total * bps - data) // cb
get = lambda c: struct.unpack_from("<H", img, res * bps + c * 2)[0]
def put(c, v):
    for f in range(nfats):
        struct.pack_into("<H", img, (res + f * fatsz) * bps + c * 2, v)
ent = rootoff + next(e for e in range(0, roots * 32, 32) if img[rootoff + e:rootoff + e + 11] == b"JUMP    DAT")
chain = [struct.unpack_from("<H", img, ent + 26)[0]]
while get(chain[-1]) < 0xFFF8:
    chain.append(get(chain[-1]))
at = lambda c: data + (c - 2) * cb
held = b"".join(bytes(img[at(c):at(c) + cb]) for c in chain)
for c in chain:
    put(c, 0)
    img[at(c):at(c) + cb] = bytes(cb)
free = [c for c in range(2, nclus + 2) if get(c) == 0][:-16]  # clear of the table's last entries
n = len(chain)
low, high = free[:(n + 1) // 2], free[len(free) - n // 2:]
new = [low[i // 2] if i % 2 == 0 else high[i // 2] for i in range(n)]
for i, c in enumerate(new):
    put(c, new[i + 1] if i + 1 < n else 0xFFFF)
    img[at(c):at(c) + cb] = held[i * cb:(i + 1) * cb]
struct.pack_into("<H", img, ent + 26, new[0])
open(path, "wb").write(img)
PY
  fsck.fat -n jump.img >/dev/null
  cp jump.img FAT.IMG && zip -q -Z bzip2 jump.zip FAT.IMG && rm FAT.IMG
  echo "$made" >jump.made
fi

# DISKS.ZIP: DISKS.IMG, whose directory D holds F1.IMG ... F1500.IMG, each
# a 64 KiB FAT12 floppy holding HI.TXT.
if [ ! -f disks.zip ]; then
  rm -rf pack && mkdir -p pack/D
  (cd pack && mkfs.fat -C -F 12 F0.IMG 64 >/dev/null && echo hi >HI.TXT && mcopy -i F0.IMG HI.TXT ::HI.TXT &&
    for i in $(seq 1 1500); do cp F0.IMG "D/F$i.IMG"; done &&
    mkfs.fat -C -F 16 DISKS.IMG 131072 >/dev/null && mcopy -i DISKS.IMG -s D ::D &&
    zip -q -9 ../disks.zip DISKS.IMG)
  rm -rf pack
fi

# run NAME LIMIT ARGS...: tarnix ARGS, once, under an address-space limit
# of LIMIT KiB (or none); its status, elapsed time and most memory.
run() {
  local name=$1 limit=$2 status=0
  shift 2
  (
    [ "$limit" = none ] || ulimit -v "$limit"
    /usr/bin/time -f "%e %M" -o "$work/time.out" "$tarnix" "$@" >"$work/$name.out" 2>"$work/$name.err"
  ) || status=$?
  read -r seconds kib < <(tail -n 1 "$work/time.out")  # after what a signal's end adds
  printf '%-14s status %3s  %8.2f s  %8s KiB max RSS  %s\n' "$name" "$status" "$seconds" "$kib" \
    "$(grep -c 'were tarnixed' "$work/$name.out" || true) listing(s)"
}
drives=() many=()
for letter in B C D E F G H I J K L M N O P; do
  drives+=(-m "$letter:=A:\\BIG.ZIP")
  many+=(-m "$letter:=A:\\BIG$letter.ZIP")
done
run one none -m A:=one.zip "${drives[@]}" 'P:\*.*'
run one-limited "$limit" -m A:=one.zip "${drives[@]}" 'P:\*.*'
run many none -m A:=many.zip "${many[@]}" 'P:\*.*'
run many-limited "$limit" -m A:=many.zip "${many[@]}" 'P:\*.*'
run chain none -m A:=chain.zip 'A:\N1.ZIP\N2.ZIP\N3.ZIP\N4.ZIP\N5.ZIP\N6.ZIP\N7.ZIP\N8.ZIP\*.*'
run jump-image none -m A:=jump.img 'A:\*.*'
run jump-zip none -m Z:=jump.zip -m 'A:=Z:\FAT.IMG' 'A:\*.*'
cmp "$work/jump-image.out" "$work/jump-zip.out" >/dev/null && echo "jump: the same listing both ways"
run disks none -a -s "$work/disks.zip"
