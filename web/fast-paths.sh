#!/usr/bin/env bash
# The fast-path tests of the native suite (tests/test_fast_paths*.cpp: every
# kernel table entry of the level in use against the plain kernel on random
# frames) built with em++ against the module's objects and run under Node,
# so that the SIMD128 kernels are proved equal to the plain ones by the same
# tests as the x86 kernels. GoogleTest comes from Debian's sources
# (/usr/src/googletest). Run after web/build.sh; web/test.sh runs it.
#
# Environment:
#   CAMFX_WEB_BUILD_DIR  where web/build.sh built (default build-web)
#   CAMFX_JOBS           parallel compile jobs (default: nproc)
#   CAMFX_GTEST_FILTER   a GoogleTest filter for every program
set -euo pipefail
cd "$(dirname "$0")/.."

CAMFX_EXTRA_PACKAGES="emscripten googletest" bash scripts/setup.sh build

build=${CAMFX_WEB_BUILD_DIR:-build-web}
jobs=${CAMFX_JOBS:-$(nproc 2>/dev/null || echo 2)}
[ -d "$build/obj" ] || { echo "web/fast-paths.sh: run web/build.sh first" >&2; exit 1; }
build=$(cd "$build" && pwd)
out=$build/fast-paths
mkdir -p "$out"
export NODE_PATH=/usr/share/nodejs:/usr/lib/nodejs${NODE_PATH:+:$NODE_PATH}

gtest=/usr/src/googletest/googletest
# The module's flags (web/build.sh) as far as the tests see them; the
# tests themselves use the standard library freely.
simd=(-msimd128 -DCAMFX_SIMD)
[ "${CAMFX_WEB_SIMD:-on}" = off ] && simd=()
flags=(-O2 -std=c++20 -ffp-contract=off "${simd[@]}" -I"$gtest/include" -I"$gtest" -Iinclude -Isrc -Itests
  -DCAMFX_SOURCE_DIR="'\"$PWD\"'" -DCAMFX_DATA_DIR="'\"$PWD/../shared/data\"'")

mapfile -t tests < <(cd tests && ls test_fast_paths*.cpp | sed 's/\.cpp$//')
sources=("$gtest/src/gtest-all.cc" "$gtest/src/gtest_main.cc" tests/support/*.cpp)
for t in "${tests[@]}"; do sources+=("tests/$t.cpp"); done
objects=()
for s in "${sources[@]}"; do objects+=("$out/$(basename "${s%.*}").o"); done
{
  echo "all: ${objects[*]}"
  for i in "${!sources[@]}"; do
    echo "${objects[$i]}: ${sources[$i]} \$(wildcard include/camfx/*.h src/*/*.h src/*/*/*.h tests/*.h tests/support/*.h)"
    printf '\tem++ %s -c %s -o %s\n' "${flags[*]}" "${sources[$i]}" "${objects[$i]}"
  done
} >"$out/objects.mk"
make -s -f "$out/objects.mk" -j "$jobs"

library=()
for o in "$build"/obj/*.o; do
  case "$o" in *web_src_*) ;; *) library+=("$o") ;; esac
done
support=("${objects[@]:0:${#objects[@]}-${#tests[@]}}")

printf '%s\n' "${tests[@]}" | xargs -P "$jobs" -I{} em++ -O2 "${simd[@]}" "${library[@]}" "${support[@]}" "$out/{}.o" \
  -o "$out/{}.js" -sENVIRONMENT=node -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB \
  -sINITIAL_MEMORY=67108864 -sTOTAL_STACK=8388608

# The loader of emscripten 3.1.6 fetches the .wasm by URL where fetch
# exists, which Node's fetch cannot do for a file.
status=0
for t in "${tests[@]}"; do
  echo "== $t (wasm, under node)"
  node --no-experimental-fetch "$out/$t.js" --gtest_brief=1 ${CAMFX_GTEST_FILTER:+--gtest_filter="$CAMFX_GTEST_FILTER"} ||
    status=1
done
exit $status
