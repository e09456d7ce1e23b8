#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player on FILE (or on the bundled sample).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
. scripts/ccache-env.sh

BUILD_DIR=${VEK_BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

FILE=${1:-}
if [ -z "$FILE" ] && [ -f data/sample.mkv ]; then FILE=data/sample.mkv; fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display; starting the player under Xvfb" >&2
  exec xvfb-run -a "$BUILD_DIR/bin/vek" ${FILE:+"$FILE"}
fi
exec "$BUILD_DIR/bin/vek" ${FILE:+"$FILE"}
