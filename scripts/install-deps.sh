#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the player need.
# Skips what is installed; fails loudly, naming the package, when one cannot be installed.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build ccache mold pkg-config git
  # layers
  qt6-base-dev qt6-qpa-plugins qt6-webengine-dev libgl-dev libicu-dev libcurl4-openssl-dev libpulse-dev
  libxcb1-dev libxcb-shm0-dev
  libarchive-dev libespeak-ng-dev libfontconfig-dev
  # the player's own dependencies
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev libdvdnav-dev libdvdread-dev
  libtbb-dev libass-dev libsqlite3-dev zlib1g-dev libpng-dev libjpeg62-turbo-dev libbz2-dev
  libssl-dev libtinyxml-dev libboost-dev libboost-filesystem-dev libboost-system-dev
  libopencv-core-dev libopencv-imgproc-dev libogg-dev libvorbis-dev libmfx-dev libmediainfo0v5
  # the CUDA video decoder's types (the driver itself is loaded at run time)
  libffmpeg-nvenc-dev
  # tests, fixtures and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev ffmpeg xvfb xauth iso-codes
  desktop-file-utils xdg-utils gifsicle dvdauthor python3-aeidon imagemagick libjpeg-turbo-progs
  pngcheck libarchive-tools unalz zip pulseaudio pulseaudio-utils nginx-light dante-server openssl
  dbus-daemon xdotool
  # the include check of ./test.sh
  python3
  # the player benchmark's peer
  mpv
  # fonts behind the face alias table
  fonts-dejavu-core fonts-liberation fonts-nanum
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO=(sudo); else
    echo "install-deps: not root and no sudo; missing packages: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq || echo "install-deps: apt-get update failed; trying the cached lists" >&2
if ! "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
  # Find the culprit so the failure names it.
  for p in "${missing[@]}"; do
    if ! "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "$p" >/dev/null 2>&1; then
      echo "install-deps: FAILED to install package: $p" >&2
    fi
  done
  exit 1
fi
