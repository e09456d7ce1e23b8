#!/usr/bin/env bash
# Installs what is missing, builds with the sanitizers on, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
# No include runs sideways or upward between the floors of docs/layers.md.
python3 scripts/check-layers.py
. scripts/ccache-env.sh

BUILD_DIR=${VEK_TEST_BUILD_DIR:-build-test}
JOBS=${VEK_JOBS:-$(nproc)}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVEK_SANITIZE=ON \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"

rm -rf "$BUILD_DIR/testhome"
# The tests' temporary files go to a folder of this run, removed when it ends,
# so that runs on a shared machine leave nothing behind in /tmp.
export TMPDIR="$PWD/$BUILD_DIR/tmp"
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
trap 'rm -rf "$TMPDIR"' EXIT
# Allocation and release stacks are kept five frames deep (the default is 30):
# unwinding at every allocation is a sixth of the tests' time. The stack of
# the faulty access itself is always whole; set ASAN_OPTIONS to look deeper.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:malloc_context_size=5}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
cd "$BUILD_DIR"
ctest --output-on-failure -j "$JOBS" --timeout 900
