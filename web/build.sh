#!/usr/bin/env bash
# Builds the WebAssembly module of camfx with Debian's emscripten into
# web/dist/: camfx_wasm.js (the module's loader, an ES module) and
# camfx_wasm.wasm. web/camfx.js is the wrapper pages and Node import.
#
# Environment:
#   CAMFX_WEB_BUILD_DIR  object files (default build-web)
#   CAMFX_JOBS           parallel compile jobs (default: nproc)
#   CAMFX_WEB_FLAGS      more compiler flags (for trials: -O2, ...)
#   CAMFX_WEB_SIMD       off: a module without SIMD128 and its kernels, for
#                        engines that lack it (default on)
set -euo pipefail
cd "$(dirname "$0")/.."

CAMFX_EXTRA_PACKAGES="emscripten" bash scripts/setup.sh build

build=${CAMFX_WEB_BUILD_DIR:-build-web}
jobs=${CAMFX_JOBS:-$(nproc 2>/dev/null || echo 2)}
mkdir -p "$build/obj" web/dist
build=$(cd "$build" && pwd)
# Debian's emscripten runs its JavaScript tools with whatever `node` is on
# the PATH; acorn comes from Debian's node-acorn package.
export NODE_PATH=/usr/share/nodejs:/usr/lib/nodejs${NODE_PATH:+:$NODE_PATH}

# The library's flags: bit-exact doubles (no fused multiply-add), no
# exceptions or RTTI; SIMD128 with the library's kernels for it beside the
# plain ones, chosen by the same tables as on x86.
simd=(-msimd128 -DCAMFX_SIMD)
[ "${CAMFX_WEB_SIMD:-on}" = off ] && simd=()
common=(-O3 -ffp-contract=off -Wall -Wextra -Iinclude -Isrc "${simd[@]}" ${CAMFX_WEB_FLAGS:-})
cxx=(-std=c++20 -fno-exceptions -fno-rtti -fno-threadsafe-statics -DCAMFX_BUILDING)

# The library's sources with the user-mode platform backend (the kernel-mode
# one is for the Windows driver image only).
mapfile -t sources < <(find src -name '*.cpp' -not -path 'src/platform/kernel/*' | sort)
objects=()
for s in "${sources[@]}" web/src/camfx_web.c; do
  objects+=("$build/obj/$(echo "${s%.*}" | tr / _).o")
done

# The flags are a dependency too: a change of them rebuilds everything.
flags="${common[*]} ${cxx[*]}"
[ "$(cat "$build/flags" 2>/dev/null)" = "$flags" ] || echo "$flags" >"$build/flags"

# Compile what changed, jobs at a time (make does the dependency bookkeeping).
{
  echo "all: ${objects[*]}"
  for i in "${!sources[@]}"; do
    o=${objects[$i]}
    echo "$o: ${sources[$i]} $build/flags \$(wildcard include/camfx/*.h src/*/*.h src/*/*/*.h)"
    printf '\tem++ %s %s -c %s -o %s\n' "${common[*]}" "${cxx[*]}" "${sources[$i]}" "$o"
  done
  o=${objects[-1]}
  echo "$o: web/src/camfx_web.c $build/flags"
  printf '\temcc %s -std=c11 -c web/src/camfx_web.c -o %s\n' "${common[*]}" "$o"
} >"$build/objects.mk"
make -s -f "$build/objects.mk" -j "$jobs"

exports=(
  DriverEntry DllUnload FaceTrackDLL zoom auto_zoom
  FxVideoRelievo FxVideoEngrave FxVideoWobble FxVideoMosaic FxVideoGray FxVideoNegative
  FxVideoPseudo FxVideoDiffuse FxVideoGauss FxVideoContour FxVideoEdge FxVideoFrame
  FxVideoAnimate FxVideoResize FxVideoAuto FxVideoZoom SFWaveWrap SFGrid SFBlow
  camfx_srand camfx_live_allocations
  camfx_tracker_create camfx_tracker_destroy camfx_tracker_run
  camfx_zoom_state_init camfx_zoom camfx_auto_zoom camfx_zoom_map_point camfx_zoom_map_face
  web_rgbx_to_i420 web_rgbx_to_bgr24 web_rgbx_to_bgrx_bottom_up web_nv12_to_i420 web_i420_to_bgr24
  web_bgr24_to_bgrx malloc free
)
list=$(printf '"_%s",' "${exports[@]}")
em++ -O3 "${simd[@]}" ${CAMFX_WEB_FLAGS:-} "${objects[@]}" -o "$build/camfx_wasm.js" \
  -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createCamfxWasm \
  -sENVIRONMENT=web,worker -sFILESYSTEM=0 \
  -sINITIAL_MEMORY=33554432 -sALLOW_MEMORY_GROWTH=1 \
  -sEXPORTED_FUNCTIONS="[${list%,}]" -sEXPORTED_RUNTIME_METHODS='["HEAPU8"]'
cp "$build/camfx_wasm.js" "$build/camfx_wasm.wasm" web/dist/
echo "camfx web: web/dist/camfx_wasm.js, web/dist/camfx_wasm.wasm ($(stat -c %s web/dist/camfx_wasm.wasm) bytes)" >&2
