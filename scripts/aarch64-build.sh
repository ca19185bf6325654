#!/usr/bin/env bash
# Cross-compiles camfx and its test suite for 64-bit Arm Linux and runs the
# suite under qemu-user: the build for a target without the x86 vector
# kernels, where every export takes its plain path.
#
# Environment:
#   CAMFX_AARCH64_BUILD_DIR  build directory (default build-aarch64)
#   CAMFX_JOBS               parallel build jobs (default: nproc)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${CAMFX_AARCH64_BUILD_DIR:-build-aarch64}
jobs=${CAMFX_JOBS:-$(nproc 2>/dev/null || echo 2)}
say() { echo "== camfx aarch64: $*" >&2; }

CAMFX_EXTRA_PACKAGES="clang libstdc++-12-dev-arm64-cross binutils-aarch64-linux-gnu qemu-user ${CAMFX_EXTRA_PACKAGES:-}" bash scripts/setup.sh

mkdir -p "$build"
say "configure and build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCAMFX_WERROR=ON \
  -DCAMFX_BUILD_BENCH=OFF -DCAMFX_BUILD_TOOLS=OFF \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
# The progress lines are dropped; the status is the build's (pipefail).
cmake --build "$build" -j "$jobs" 2>&1 | { grep -vE '^\[ *[0-9]+%\]' || true; } || exit 1

say "test suite under qemu"
(cd "$build" && ctest -j "$jobs" --output-on-failure --no-tests=error --timeout 900)
