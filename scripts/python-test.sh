#!/usr/bin/env bash
# Builds the Python wheel (make python), installs it into a fresh virtual
# environment that uses Debian's numpy, Pillow, pytest and Dask, and runs the
# pytest suite against the installed package.
#
# Environment:
#   CAMFX_PYTHON_VENV  the virtual environment (default build-test/python-venv)
#   CAMFX_JOBS         parallel build jobs
# Arguments are passed on to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."

venv=${CAMFX_PYTHON_VENV:-build-test/python-venv}
mkdir -p "$(dirname "$venv")"
log=$venv.build.log
make python ${CAMFX_JOBS:+JOBS=$CAMFX_JOBS} >"$log" 2>&1 || { cat "$log"; exit 1; }
version=$(sed -n 's/^version = "\(.*\)"/\1/p' python/pyproject.toml)
wheel=$(ls dist/camfx-"$version"-py3-none-*.whl)
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
python=$(cd "$venv" && pwd)/bin/python
# --no-index: numpy comes from Debian's packages, nothing from the network.
"$python" -m pip install --quiet --no-index "$wheel"

# The tests import the installed package, never python/camfx of the tree.
status=0
(cd python/tests && env -u CAMFX_LIBRARY -u PYTHONPATH "$python" -m pytest \
  -p no:cacheprovider "$@") || status=$?
# 5: no tests collected (a filter that matches none), not a failure.
if [ "$status" -ne 0 ] && [ "$status" -ne 5 ]; then
  exit "$status"
fi
