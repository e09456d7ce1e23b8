#!/bin/bash
# Builds the threaded suites under ThreadSanitizer and runs them.
#   scripts/tsan.sh [build-dir] [ctest -R pattern]
# The default pattern covers every suite of the player: the layers, the filter
# graph and its filters (the decoder filter too), the engine, the main window,
# the dialogs, online content, the skins and the siblings. Reports from
# inside libraries that are not instrumented (FFmpeg, Qt, oneTBB) are
# suppressed in scripts/tsan.supp, each with its reason.
# VEK_JOBS sets the parallelism (default: all cores); VEK_TEST_TIMEOUT the
# time-out of each test program in seconds (default 3000); VEK_TESTDATA_DIR
# the shared test inputs, for a checkout that has no ../shared/testdata.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-tsan}
pattern=${2:-'^test_'}
jobs=${VEK_JOBS:-$(nproc)}
source "$source_dir/scripts/ccache-env.sh" 2>/dev/null || true
# Instrumented runs are several times slower: the tests' bounds on waiting
# for clips and workers stretch by this factor (they are not timed checks).
export VEK_TEST_WAIT_SCALE=${VEK_TEST_WAIT_SCALE:-5}
# Exported before the build too: build steps run instrumented programs (the
# default skin is drawn by one) and must see the same suppressions.
# Tests start second processes of the player by forking a threaded test
# program; the child starts threads of its own, which ThreadSanitizer refuses
# unless told to go on.
export TSAN_OPTIONS="suppressions=$source_dir/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1:die_after_fork=0${TSAN_OPTIONS:+:$TSAN_OPTIONS}"

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DVEK_TSAN=ON -DVEK_SANITIZE=OFF -DVEK_BUILD_BENCH=OFF \
    -DVEK_TEST_TIMEOUT="${VEK_TEST_TIMEOUT:-}" ${VEK_TESTDATA_DIR:+-DVEK_TESTDATA_DIR="$VEK_TESTDATA_DIR"} >/dev/null
# The test programs the pattern names (and what they need).
mapfile -t targets < <(cd "$build_dir" && ctest -N -R "$pattern" | sed -n 's/^ *Test *#[0-9]*: \([A-Za-z0-9_]*\).*/\1/p' |
    sed 's/\.[0-9]*$//' | sort -u)
[ ${#targets[@]} -gt 0 ] || { echo "tsan: no suite matches $pattern" >&2; exit 1; }
cmake --build "$build_dir" -j"$jobs" --target "${targets[@]}" vek_default_skin 2>/dev/null ||
    cmake --build "$build_dir" -j"$jobs" --target "${targets[@]}"
# Each run starts from empty homes, as test.sh's does: tests keep settings
# (user keys, recent files) there that an earlier run's would change.
rm -rf "$build_dir/testhome"
cd "$build_dir"
ctest --output-on-failure -j"$jobs" -R "$pattern"
