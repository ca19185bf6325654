#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, when
# they are missing. Safe to run again: it installs nothing that is present.
# Usage: setup.sh [build|demo]
set -euo pipefail

packages=(
  cmake make g++ g++-multilib pkg-config
  googletest libgtest-dev libbenchmark-dev
  libpng-dev libjpeg-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-i686
  # the GStreamer plugin and its tests: the development files, and the
  # elements the tests' pipelines use (videoconvert, videoscale, videotestsrc;
  # jpegdec, imagefreeze)
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
)
# `setup.sh build`: only what a native build of the library, its tests and
# tools needs (the demo), without the 32-bit, fuzzing and Windows toolchains.
if [ "${1:-}" = build ]; then
  packages=(
    cmake make g++ pkg-config
    googletest libgtest-dev libbenchmark-dev
    libpng-dev libjpeg-dev
  )
fi
# `setup.sh demo`: the library and the camfx program only (make demo), no
# test or benchmark frameworks.
if [ "${1:-}" = demo ]; then
  packages=(cmake make g++ pkg-config libpng-dev libjpeg-dev)
fi
# wine, to run the 32-bit Windows build's tests (scripts/windows-build.sh);
# its 32-bit part needs Debian's i386 architecture.
if [ "${CAMFX_SETUP_WINE:-0}" = 1 ]; then
  packages+=(wine wine32:i386)
fi
if [ -n "${CAMFX_EXTRA_PACKAGES:-}" ]; then
  read -r -a extra <<<"$CAMFX_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
need_i386=0
for p in "${missing[@]}"; do
  case "$p" in *:i386) need_i386=1 ;; esac
done

echo "camfx setup: installing ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  apt_get=(apt-get)
elif command -v sudo >/dev/null 2>&1; then
  apt_get=(sudo apt-get)
else
  echo "camfx setup: missing packages (${missing[*]}) and not root; install them and run again" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if [ "$need_i386" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  if [ "$(id -u)" -eq 0 ]; then dpkg --add-architecture i386; else sudo dpkg --add-architecture i386; fi
fi
# Another installer may hold dpkg's lock for a while; wait for it.
"${apt_get[@]}" -o DPkg::Lock::Timeout=600 update -qq
"${apt_get[@]}" -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
