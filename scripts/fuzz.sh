#!/bin/bash
# Builds every libFuzzer target (fuzz/*/) with clang, all libraries instrumented
# for coverage, and runs each for SECONDS (default 60) from its seeds.
#   scripts/fuzz.sh [SECONDS] [build-dir]
# Seeds: fuzz/<folder>/seeds/<name>/ for the target fuzz_<folder>_<name>, else
# fuzz/<folder>/seeds/. Crashes, hangs and leaks land in <build-dir>/fuzz-runs/
# as crash-*, timeout-* and leak-* files; the script fails when any target did.
# FUZZ_JOBS=N runs N targets at a time (each fuzzer one process); every target's
# output then goes to <build-dir>/fuzz-runs/<target>.log instead of the terminal.
# FUZZ_BUILD_JOBS sets the build's parallelism (default: all cores).
# Real files join the seeds at run time, used in place: the subtitle files of
# $VEK_TESTDATA_DIR/subtitles (default: ../shared/testdata beside the source
# tree) and, when ffmpeg is installed, the media files fuzz/ynf/make-seeds.sh
# makes (into <build-dir>/fuzz-runs/media-seeds, once).
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build_dir=${2:-$source_dir/build-fuzz}
jobs=${FUZZ_BUILD_JOBS:-$(nproc)}
run_jobs=${FUZZ_JOBS:-1}
case $run_jobs in
''|*[!0-9]*|0) echo "fuzz: FUZZ_JOBS must be a positive number" >&2; exit 1 ;;
esac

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

testdata=${VEK_TESTDATA_DIR:-$source_dir/../shared/testdata}
subtitles=$testdata/subtitles
[ -d "$subtitles" ] || { echo "fuzz: no $subtitles, the subtitle targets start from the tree's seeds only" >&2; subtitles=; }
media=$runs/media-seeds
if [ ! -d "$media" ] && command -v ffmpeg >/dev/null; then
    if ! sh "$source_dir/fuzz/ynf/make-seeds.sh" "$media.new" >"$runs/media-seeds.log" 2>&1; then
        echo "fuzz: making the media seeds failed (see $runs/media-seeds.log)" >&2
    fi
    [ -d "$media.new" ] && mv "$media.new" "$media"
fi
[ -d "$media" ] || media=

# Folders of real files a target also starts from, besides its own seeds.
extra_seed_folders() {
    local t=$1
    case $t in
    fuzz_subtitle_sami) [ -n "$subtitles" ] && echo "$subtitles/sami" ;;
    fuzz_subtitle_textsub) [ -n "$subtitles" ] && printf '%s\n' "$subtitles/microdvd" "$subtitles/mpl2" ;;
    fuzz_subtitle_assfile | fuzz_subtitle_asstags) [ -n "$subtitles" ] && echo "$subtitles/ass" ;;
    fuzz_ynf_*) [ -n "$media" ] && echo "$media/${t#fuzz_ynf_}" ;;
    fuzz_engine_probe)
        # The source-type check meets every kind of file the player opens.
        [ -n "$subtitles" ] && printf '%s\n' "$subtitles"/*/
        [ -n "$media" ] && printf '%s\n' "$media"/*/
        printf '%s\n' "$source_dir"/fuzz/common2/seeds/*/ "$source_dir/fuzz/engine/seeds/asf" ;;
    esac
    return 0
}

# Runs one target from its seeds; returns the fuzzer's status.
fuzz_one() {
    local t=$1 program seeds= folder folder_name name corpus
    program=$(find "$build_dir" -path "$runs" -prune -o -type f -name "$t" -perm -u+x -print | head -n1)
    [ -n "$program" ] || { echo "fuzz: $t was not built" >&2; return 1; }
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
    local extra
    while IFS= read -r extra; do
        [ -d "$extra" ] || continue
        # Named after their folder: files of different folders share names.
        local file
        for file in "$extra"/*; do
            [ -f "$file" ] && cp -n "$file" "$corpus/seed-$(basename "$extra")-$(basename "$file")"
        done
        seeds="${seeds:+$seeds }$extra"
    done < <(extra_seed_folders "$t")
    echo "== $t for ${seconds}s (seeds: ${seeds:-none})"
    (cd "$runs" && ASAN_OPTIONS=detect_leaks=1 \
        LSAN_OPTIONS=suppressions=$source_dir/scripts/lsan.supp:print_suppressions=0 \
        "$program" -max_total_time="$seconds" -max_len=262144 -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix="$runs/$t-" "$corpus")
}

status=0
if [ "$run_jobs" -eq 1 ]; then
    for t in "${targets[@]}"; do
        fuzz_one "$t" || { echo "fuzz: $t found a fault" >&2; status=1; }
    done
    exit $status
fi

# Parallel: at most run_jobs fuzzers at once, each logging to its own file.
declare -A running=()
reap_one() {
    local pid rc=0
    wait -n -p pid "${!running[@]}" || rc=$?
    local t=${running[$pid]}
    unset "running[$pid]"
    if [ "$rc" -ne 0 ]; then
        echo "fuzz: $t found a fault (status $rc, see $runs/$t.log)" >&2
        status=1
    else
        echo "fuzz: $t done"
    fi
}
for t in "${targets[@]}"; do
    while [ ${#running[@]} -ge "$run_jobs" ]; do reap_one; done
    echo "fuzz: starting $t (log $runs/$t.log)"
    fuzz_one "$t" >"$runs/$t.log" 2>&1 &
    running[$!]=$t
done
while [ ${#running[@]} -gt 0 ]; do reap_one; done
exit $status
