# Sourced by the benchmark scripts: builds tarnix in release under
# $work/build and sets $tarnix to it. Needs $top and $work.
build=$work/build
mkdir -p "$work"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNIX_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tarnix >/dev/null
tarnix=$build/tarnix
