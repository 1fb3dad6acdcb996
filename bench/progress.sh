#!/usr/bin/env bash
# What the progress line costs a listing of many small files, cached:
# tarnix with standard error a file (no line), with --progress (the clock
# read at every update, the line drawn to /dev/null) and with standard
# error a pseudo-terminal (drawn there), and a build without the line when
# given. Runs interleaved command by command, so that a change in the
# machine's load falls on all alike, in turns of alternating order; medians. Then the same over a run of
# a few seconds (the directory named REPEAT times), where the line is
# drawn four times a second. Not run by the tests.
#
#   bash bench/progress.sh [-n FILES] [-s SIZE] [-r ROUNDS] [-b BASELINE] [WORK_DIR]
#
#   -n FILES     how many files (default 20000)
#   -s SIZE      each file's size: bytes, or with K, M or G after (default 4K)
#   -r ROUNDS    runs of each command (default 21)
#   -b BASELINE  a tarnix built without the line, to compare with
#   WORK_DIR     where the files and the build go (default /tmp/tarnix-progress)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/bench/lib.sh"
count=20000
size=4096
rounds=21
baseline=
while getopts n:s:r:b: option; do
  case $option in
    n) count=$(bench_count "$OPTARG") ;;
    s) size=$(bench_bytes "$OPTARG") ;;
    r) rounds=$(bench_count "$OPTARG") ;;
    b) baseline=$(realpath "$OPTARG") ;;
    *) echo "usage: bash bench/progress.sh [-n FILES] [-s SIZE] [-r ROUNDS] [-b BASELINE] [WORK_DIR]" >&2
       exit 2 ;;
  esac
done
shift $((OPTIND - 1))
work=${1:-/tmp/tarnix-progress}
# As bench_build, on at most 6 cores: the machine is shared.
build=$work/build
mkdir -p "$work"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNIX_TESTS=OFF >/dev/null
cmake --build "$build" -j6 --target tarnix >/dev/null
tarnix=$build/tarnix
files=$work/files
bench_dat_files "$files" "$count" "$size"
cd "$files"
python3 - "$tarnix" "$baseline" "$rounds" <<'PY'
import os, pty, statistics, subprocess, sys, threading, time
tarnix, baseline, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])

def on_terminal(args):
    # Standard error a pseudo-terminal, read as it is written.
    master, slave = pty.openpty()
    reader = threading.Thread(target=lambda: drain(master))
    reader.start()
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=slave, check=True)
    os.close(slave)
    reader.join()
    os.close(master)

def drain(fd):
    try:
        while os.read(fd, 65536):
            pass
    except OSError:
        pass

def plain(args, err=None):
    with open(os.devnull, "w") as null:
        subprocess.run(args, stdout=null, stderr=err or null, check=True)

def measure(title, arguments):
    err = open("../stderr.txt", "w")
    commands = {"line off (standard error a file)": lambda: plain([tarnix] + arguments, err),
                "--progress (drawn to /dev/null)": lambda: plain([tarnix, "--progress"] + arguments),
                "standard error a terminal": lambda: on_terminal([tarnix] + arguments)}
    if baseline:
        commands = {"build without the line": lambda: plain([baseline] + arguments, err), **commands}
    times = {name: [] for name in commands}
    for _ in range(3):
        for run in commands.values():
            run()
    # The order turned round every other round: a command run right after
    # another pays for what that one left behind (the caches, the pty).
    order = list(commands.items())
    for round in range(rounds):
        for name, run in order if round % 2 == 0 else order[::-1]:
            start = time.perf_counter()
            run()
            times[name].append(time.perf_counter() - start)
    first = statistics.median(next(iter(times.values())))
    print(title)
    for name, spent in times.items():
        median = statistics.median(spent)
        print("  %-34s %8.1f ms  %.3f" % (name, median * 1000, median / first))

measure("one '*.*' over the files, medians of %d:" % rounds, ["*.DAT"])
# Named often enough for the run to pass a second, so that the line shows.
start = time.perf_counter()
plain([tarnix, "*.DAT"])
repeat = max(2, int(3.0 / (time.perf_counter() - start)))
rounds = max(3, rounds // 4)
measure("the same %d times in one run, medians of %d:" % (repeat, rounds), ["*.DAT"] * repeat)
PY
