#!/bin/bash
# Builds the optimised configuration users run (RelWithDebInfo, as run.sh
# builds it) with the test programs, and runs the whole suite there.
# Undefined behaviour and tests that lean on code the optimiser drops show up
# here and not in test.sh's -O1 sanitizer build.
#   scripts/test-optimised.sh [build-dir] [ctest -R pattern]
# VEK_JOBS sets the parallelism of the build and of ctest (default: all cores);
# VEK_TEST_TIMEOUT the time-out of each test program in seconds (the tests'
# own property: ctest --timeout does not override it); VEK_TESTDATA_DIR the
# shared test inputs, for a checkout that has no ../shared/testdata.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-opt}
pattern=${2:-}
jobs=${VEK_JOBS:-$(nproc)}
cd "$source_dir"
./scripts/install-deps.sh
source scripts/ccache-env.sh

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_SANITIZE=OFF \
    -DVEK_TSAN=OFF -DVEK_FUZZ=OFF -DVEK_BUILD_TESTS=ON -DVEK_BUILD_BENCH=OFF \
    -DVEK_TEST_TIMEOUT="${VEK_TEST_TIMEOUT:-}" ${VEK_TESTDATA_DIR:+-DVEK_TESTDATA_DIR="$VEK_TESTDATA_DIR"} >/dev/null
cmake --build "$build_dir" -j "$jobs"

rm -rf "$build_dir/testhome"
cd "$build_dir"
ctest --output-on-failure -j "$jobs" ${pattern:+-R "$pattern"}
