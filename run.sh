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

# The sound goes to PulseAudio. On a machine where nobody runs a sound server
# (a bare server, a root shell) one is started for this user; without it the
# player would say there is no sound output and play silently.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=/tmp/vek-runtime-$(id -u)
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
fi
if command -v pactl >/dev/null && ! pactl info >/dev/null 2>&1 && command -v pulseaudio >/dev/null; then
  echo "run.sh: no sound server; starting PulseAudio" >&2
  pulseaudio --start --exit-idle-time=-1 2>/dev/null ||
    pulseaudio --daemonize=yes -n --exit-idle-time=-1 --load=module-always-sink \
      --load=module-native-protocol-unix 2>/dev/null || true
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display; starting the player under Xvfb" >&2
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD_DIR/bin/vek" ${FILE:+"$FILE"}
fi
exec "$BUILD_DIR/bin/vek" ${FILE:+"$FILE"}
