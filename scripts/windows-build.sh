#!/usr/bin/env bash
# Cross-compiles camfx for 32-bit x86 Windows with MinGW-w64 (i686): the
# user-mode DLL, whose export table must list exactly the library's exports
# and host hooks under their plain names, and the kernel-mode image
# camfx.sys (scripts/kernel-image-check.sh checks how it is made). Where wine
# can run 32-bit programs, the test suite runs under wine twice: against the
# DLL's objects, and against the kernel image's objects linked with a
# user-mode stand-in for the kernel (tests/kernel_shim).
#
# Environment:
#   CAMFX_WIN32_BUILD_DIR  build directory (default build-win32); the kernel
#                          configuration builds in its kernel/ subdirectory
#   CAMFX_WIN32_TESTS      auto (default: run when wine works), on, off
#   CAMFX_WIN32_KERNEL     on (default): also build and check camfx.sys; off
#   CAMFX_JOBS             parallel build jobs (default: nproc)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${CAMFX_WIN32_BUILD_DIR:-build-win32}
tests=${CAMFX_WIN32_TESTS:-auto}
kernel=${CAMFX_WIN32_KERNEL:-on}
jobs=${CAMFX_JOBS:-$(nproc 2>/dev/null || echo 2)}
triplet=i686-w64-mingw32

# The names the DLL must export, no more and no fewer: the interface (the
# load and unload entries, face tracking and zoom, the nineteen effects),
# which is all that camfx.sys exports, the host hooks of camfx/platform.h
# and camfx_version, and the per-stream objects.
interface_exports=(
  DriverEntry DllUnload
  FaceTrackDLL zoom auto_zoom
  FxVideoRelievo FxVideoEngrave FxVideoWobble FxVideoMosaic FxVideoGray
  FxVideoNegative FxVideoPseudo FxVideoDiffuse FxVideoGauss FxVideoContour
  FxVideoEdge FxVideoFrame FxVideoAnimate FxVideoResize FxVideoAuto
  FxVideoZoom SFWaveWrap SFGrid SFBlow
)
# The per-stream objects of camfx/stream.h: in the DLL, not in camfx.sys.
stream_exports=(
  camfx_tracker_create camfx_tracker_destroy camfx_tracker_run
  camfx_zoom_state_init camfx_zoom camfx_auto_zoom camfx_zoom_map_point camfx_zoom_map_face
  camfx_resize camfx_crop_zoom
  camfx_animation_create camfx_animation_destroy camfx_animation_run
  camfx_generator_seed camfx_diffuse camfx_wave_wrap camfx_grid camfx_blow
  camfx_gray camfx_negative camfx_pseudo camfx_gauss camfx_contour camfx_edge
  camfx_relievo camfx_engrave camfx_wobble camfx_mosaic camfx_frame_overlay camfx_animate
)
expected_exports=(
  "${interface_exports[@]}"
  camfx_set_rand camfx_srand camfx_fail_allocations_after camfx_live_allocations
  camfx_version
  "${stream_exports[@]}"
)

say() { echo "== camfx windows: $*" >&2; }

# Prints the names of a PE file's export name table, one a line, sorted.
dll_exports() {
  "$triplet-objdump" -p "$1" |
    sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p' | LC_ALL=C sort
}

# Compares a sorted list of names (file $1) with the expected names given
# as the remaining arguments; prints the differences and fails on any.
same_names() {
  local actual=$1
  shift
  local differences
  differences=$(LC_ALL=C comm -3 <(printf '%s\n' "$@" | LC_ALL=C sort) "$actual" |
    sed -e 's/^\t/  unexpected: /' -e 't' -e 's/^/  missing:    /')
  if [ -n "$differences" ]; then
    echo "$differences" >&2
    return 1
  fi
}

# Names the public headers declare with CAMFX_API.
header_exports() {
  grep -hoE '^CAMFX_API[^(]*\(' include/camfx/*.h |
    sed -E 's/^.*[ *]([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*\($/\1/' | LC_ALL=C sort
}

wine_works() {
  command -v wine >/dev/null 2>&1 || { echo "wine is not installed"; return 1; }
  local probe_dir
  probe_dir=$(mktemp -d)
  printf '#include <stdio.h>\nint main(void) { printf("%%d\\n", (int)sizeof(void *)); return 0; }\n' \
    >"$probe_dir/probe.c"
  "$triplet-gcc" -static -o "$probe_dir/probe.exe" "$probe_dir/probe.c"
  local out
  out=$(WINEDEBUG=-all timeout 300 wine "$probe_dir/probe.exe" 2>/dev/null | tr -d '\r') || true
  rm -rf "$probe_dir"
  [ "$out" = 4 ] || { echo "wine cannot run a 32-bit Windows program here (no wine32 / i386 multiarch?)"; return 1; }
}

command -v "$triplet-g++" >/dev/null 2>&1 ||
  { echo "camfx windows: $triplet-g++ is missing (Debian package g++-mingw-w64-i686)" >&2; exit 1; }

mkdir -p "$build"
build=$(cd "$build" && pwd)
# A prefix of our own: nothing from the user's ~/.wine, and it is created
# (once, some seconds) on first use.
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}

run_tests=OFF
case "$tests" in
  off) ;;
  on) why=$(wine_works) || { echo "camfx windows: $why" >&2; exit 1; }; run_tests=ON ;;
  auto)
    if why=$(wine_works); then run_tests=ON; else say "not running the tests: $why"; fi ;;
  *) echo "camfx windows: CAMFX_WIN32_TESTS must be auto, on or off" >&2; exit 1 ;;
esac

say "configure and build (tests $run_tests)"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCAMFX_WERROR=ON -DCAMFX_M32=ON \
  -DCAMFX_BUILD_BENCH=OFF -DCAMFX_BUILD_TOOLS=OFF -DCAMFX_BUILD_TESTS=$run_tests \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
# The progress lines are dropped; the status is the build's (pipefail).
cmake --build "$build" -j "$jobs" 2>&1 | { grep -vE '^\[ *[0-9]+%\]' || true; } || exit 1

dll=$build/libcamfx.dll
say "export table of $(basename "$dll")"
dll_exports "$dll" >"$build/exports.txt"
[ -s "$build/exports.txt" ] || { echo "camfx windows: no export table found in $dll" >&2; exit 1; }
same_names "$build/exports.txt" "${expected_exports[@]}" ||
  { echo "camfx windows: the DLL's export table differs from the interface" >&2; exit 1; }
header_exports >"$build/header-exports.txt"
same_names "$build/header-exports.txt" "${expected_exports[@]}" ||
  { echo "camfx windows: the public headers declare other exports than the interface" >&2; exit 1; }
# The comparison itself must notice a missing and an extra name.
if same_names "$build/exports.txt" "${expected_exports[@]:1}" 2>/dev/null ||
  same_names "$build/exports.txt" "${expected_exports[@]}" camfx_extra_export 2>/dev/null; then
  echo "camfx windows: the export check accepts a wrong list" >&2
  exit 1
fi
say "exports OK: $(wc -l <"$build/exports.txt") names, none decorated"
if "$triplet-objdump" -p "$dll" | grep -qiE 'DLL Name: *lib(gcc|stdc|winpthread)'; then
  echo "camfx windows: the DLL needs a MinGW runtime DLL:" >&2
  "$triplet-objdump" -p "$dll" | grep 'DLL Name' >&2
  exit 1
fi

# CAMFX_WIN32_CTEST_EXCLUDE: a regular expression of tests to leave out.
exclude=${CAMFX_WIN32_CTEST_EXCLUDE-}
if [ "$run_tests" = ON ]; then
  say "test suite under wine"
  (cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 900 ${exclude:+-E "$exclude"})
fi

[ "$kernel" = off ] && exit 0
kbuild=$build/kernel
say "kernel-mode image: configure and build (tests $run_tests)"
cmake -S . -B "$kbuild" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCAMFX_WERROR=ON -DCAMFX_M32=ON -DCAMFX_PLATFORM=kernel \
  -DCAMFX_BUILD_BENCH=OFF -DCAMFX_BUILD_TOOLS=OFF -DCAMFX_BUILD_TESTS=$run_tests \
  >"$kbuild.configure.log" 2>&1 || { cat "$kbuild.configure.log"; exit 1; }
cmake --build "$kbuild" -j "$jobs" 2>&1 | { grep -vE '^\[ *[0-9]+%\]' || true; } || exit 1
say "checks of camfx.sys"
# The checker must reject an image that breaks its rules: the user-mode DLL
# is not native, imports the C runtime and exports the host hooks.
if bash scripts/kernel-image-check.sh --quiet "$dll" "$dll" "$kbuild" "${interface_exports[@]}"; then
  echo "camfx windows: the kernel image check accepts the user-mode DLL" >&2
  exit 1
fi
bash scripts/kernel-image-check.sh "$kbuild/camfx.sys" "$kbuild/camfx-symbols.sys" "$kbuild" \
  "${interface_exports[@]}"
if [ "$run_tests" = ON ]; then
  say "test suite on the kernel image's objects under wine"
  (cd "$kbuild" && ctest -j "$jobs" --output-on-failure --timeout 900 ${exclude:+-E "$exclude"})
fi
