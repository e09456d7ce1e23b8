#!/bin/bash
# Runs the libFuzzer targets of the online-content readers (descriptor, VAST
# document, live-command body), one minute each (FUZZ_SECONDS to change), in a
# clang build of their own, seeded from fuzz/online/seeds.
#   scripts/fuzz-online.sh [build-dir]
# Crashes land in the build dir's fuzz-online/ folder as crash-* files.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-fuzz-online}
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_BUILD_JOBS:-4}

if ! command -v clang++ >/dev/null; then
    echo "fuzz-online: clang++ is needed (Debian package clang)" >&2
    exit 1
fi

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVEK_SANITIZE=ON \
    -DVEK_BUILD_TESTS=OFF -DVEK_BUILD_BENCH=OFF >/dev/null

targets=(kez vast livecommand)
cmake --build "$build_dir" --target "${targets[@]/#/fuzz_online_}" -j"$jobs"

work=$build_dir/fuzz-online
mkdir -p "$work"
status=0
for t in "${targets[@]}"; do
    cp "$(find "$build_dir" -path "$work" -prune -o -type f -name "fuzz_online_$t" -perm -u+x -print | head -n1)" \
        "$work/fuzz_online_$t"
    corpus=$work/corpus-$t
    mkdir -p "$corpus"
    cp "$source_dir"/fuzz/online/seeds/$t/* "$corpus/"
    echo "== fuzz_online_$t for ${seconds}s"
    (cd "$work" && ASAN_OPTIONS=detect_leaks=1 "./fuzz_online_$t" -max_total_time="$seconds" \
        -max_len=262144 -timeout=10 -rss_limit_mb=4096 "$corpus") || status=1
done
exit $status
