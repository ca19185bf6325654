#!/usr/bin/env bash
# The web build's tests: the native suite's fast-path tests built for wasm
# and run under Node (web/fast-paths.sh), every export of the wasm module
# against the native library under Node, then the demo page in headless
# Chromium with a fake camera. Installs what it needs (Debian's chromium and, where there is no
# node, Debian's nodejs and npm; puppeteer-core from npm, without running
# its install scripts), builds the native reference program, and runs
# node's test runner. The screenshot and the measured times are left in
# web/test-output/. Run after web/build.sh (`make web-test` does both).
#
# Environment:
#   CAMFX_WEB_BUILD_DIR  where web/build.sh built (default build-web)
#   CAMFX_JOBS           parallel build jobs (default: nproc)
set -euo pipefail
cd "$(dirname "$0")/.."

extra="chromium"
command -v node >/dev/null 2>&1 || extra="$extra nodejs npm"
CAMFX_EXTRA_PACKAGES="$extra" bash scripts/setup.sh build

build=${CAMFX_WEB_BUILD_DIR:-build-web}
jobs=${CAMFX_JOBS:-$(nproc 2>/dev/null || echo 2)}
mkdir -p "$build"
cmake -S web/native -B "$build/native" -DCMAKE_BUILD_TYPE=Release >"$build/native.configure.log" 2>&1 ||
  { cat "$build/native.configure.log"; exit 1; }
cmake --build "$build/native" -j "$jobs" 2>&1 | { grep -vE '^\[ *[0-9]+%\]' || true; }
CAMFX_WEB_BUILD_DIR=$build CAMFX_JOBS=$jobs bash web/fast-paths.sh
export CAMFX_WEB_REF
CAMFX_WEB_REF=$(cd "$build/native" && pwd)/camfx_web_ref

cd web
# The packages the lock file names, installed again only when it changed.
if ! [ node_modules/.camfx-lock -nt package-lock.json ] || ! [ node_modules/.camfx-lock -nt package.json ]; then
  npm ci --ignore-scripts --no-audit --no-fund
  touch node_modules/.camfx-lock
fi
node --test test/exports.test.js test/wrapper.test.js test/browser.test.js
