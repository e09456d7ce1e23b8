#!/bin/bash
# Builds every libFuzzer target (fuzz/*/) with clang, all libraries instrumented
# for coverage, and runs each for SECONDS (default 60) from its seeds.
#   scripts/fuzz.sh [SECONDS] [build-dir]
# Seeds: fuzz/<folder>/seeds/<name>/ for the target fuzz_<folder>_<name>, else
# fuzz/<folder>/seeds/. Crashes, hangs and leaks land in <build-dir>/fuzz-runs/
# as crash-*, timeout-* and leak-* files; the script fails when any target did.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build_dir=${2:-$source_dir/build-fuzz}
jobs=${FUZZ_BUILD_JOBS:-$(nproc)}

if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ is needed (Debian package clang)" >&2
    exit 1
fi

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVEK_SANITIZE=ON -DVEK_FUZZ=ON \
    -DVEK_BUILD_TESTS=OFF -DVEK_BUILD_BENCH=OFF >/dev/null

mapfile -t targets < <(cmake --build "$build_dir" --target help | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\):.*/\1/p' | sort -u)
if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz: no fuzz targets found" >&2
    exit 1
fi
cmake --build "$build_dir" --target "${targets[@]}" -j"$jobs"

runs=$build_dir/fuzz-runs
mkdir -p "$runs"
status=0
for t in "${targets[@]}"; do
    program=$(find "$build_dir" -path "$runs" -prune -o -type f -name "$t" -perm -u+x -print | head -n1)
    [ -n "$program" ] || { echo "fuzz: $t was not built" >&2; status=1; continue; }
    seeds=
    for folder in "$source_dir"/fuzz/*/; do
        folder_name=$(basename "$folder")
        case $t in
        fuzz_${folder_name}_*)
            name=${t#fuzz_${folder_name}_}
            if [ -d "$folder/seeds/$name" ]; then seeds=$folder/seeds/$name
            elif [ -d "$folder/seeds" ] && find "$folder/seeds" -maxdepth 1 -type f | grep -q .; then seeds=$folder/seeds
            fi ;;
        esac
    done
    corpus=$runs/corpus-$t
    mkdir -p "$corpus"
    [ -n "$seeds" ] && find "$seeds" -maxdepth 1 -type f -exec cp -n {} "$corpus/" \;
    echo "== $t for ${seconds}s (seeds: ${seeds:-none})"
    (cd "$runs" && ASAN_OPTIONS=detect_leaks=1 \
        LSAN_OPTIONS=suppressions=$source_dir/scripts/lsan.supp:print_suppressions=0 \
        "$program" -max_total_time="$seconds" -max_len=262144 -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix="$runs/$t-" "$corpus") || { echo "fuzz: $t found a fault" >&2; status=1; }
done
exit $status
