#!/usr/bin/env bash
# Measures what CI pays for ./test.sh: a fresh clone built and tested while
# pinned to N cores (default 2) with ccache off, and a second fresh clone in
# another folder built and tested with the cache warmed by a third one.
#
#   scripts/measure-build.sh [N] [--warm-only]
#
# Prints "BENCH build.test_sh.minutes_2cores <m> min" (with N in the name when
# N is not 2) and "BENCH build.test_sh.minutes_warm <m> min". Clones go next to
# this tree (so ../shared is found as in CI) and are removed afterwards.
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
CORES=${1:-2}
WARM_ONLY=0
[ "${2:-}" = "--warm-only" ] && WARM_ONLY=1
CPUS="0-$((CORES - 1))"
WORK=$(mktemp -d "$(dirname "$SRC")/vek-measure-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
REV=$(git -C "$SRC" rev-parse HEAD)

fresh_clone() {
  git clone -q --no-hardlinks "$SRC" "$1"
  git -C "$1" checkout -q "$REV"
}

# Runs ./test.sh in a clone pinned to the cores; prints the minutes.
timed_test_sh() {
  local dir=$1 start end
  start=$(date +%s.%N)
  if ! (cd "$dir" && VEK_JOBS=$CORES taskset -c "$CPUS" ./test.sh) >"$dir.log" 2>&1; then
    echo "measure-build: ./test.sh failed in $dir (log: $dir.log)" >&2
    tail -30 "$dir.log" >&2
    cp "$dir.log" "$SRC/measure-build-failure.log"
    exit 1
  fi
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", (e - s) / 60 }'
}

name=minutes_2cores
[ "$CORES" = 2 ] || name=minutes_${CORES}cores

if [ "$WARM_ONLY" = 0 ]; then
  fresh_clone "$WORK/cold"
  cold=$(CCACHE_DISABLE=1 timed_test_sh "$WORK/cold")
  echo "BENCH build.test_sh.$name $cold min"
  rm -rf "$WORK/cold"
fi

# The warm figure: one clone fills a private cache (all cores), then another
# clone in another folder builds and tests against it, pinned.
export CCACHE_DIR="$WORK/ccache"
fresh_clone "$WORK/fill"
(cd "$WORK/fill" && ./test.sh) >"$WORK/fill.log" 2>&1 || {
  tail -30 "$WORK/fill.log" >&2
  cp "$WORK/fill.log" "$SRC/measure-build-failure.log"
  exit 1
}
rm -rf "$WORK/fill"
fresh_clone "$WORK/warm"
ccache -z >/dev/null
warm=$(timed_test_sh "$WORK/warm")
echo "BENCH build.test_sh.minutes_warm $warm min"
ccache -s | grep -Ei 'hits|misses' >&2 || true
