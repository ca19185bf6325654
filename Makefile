# Quick start:
#   make demo   installs what is missing, builds in Release mode, runs `camfx demo`
#   make test   installs what is missing, builds and runs every test
#   make python installs what is missing, builds the Python wheel into dist/
#   make web    installs emscripten, builds the WebAssembly module into web/dist/
#   make web-test  builds it and runs its tests under Node and in headless Chromium
.PHONY: setup setup-build setup-demo build demo test bench install python clean web web-test

BUILD_DIR ?= build
PREFIX ?= /usr/local
JOBS ?= $$(nproc 2>/dev/null || echo 2)

setup:
	bash scripts/setup.sh

setup-build:
	bash scripts/setup.sh build

setup-demo:
	bash scripts/setup.sh demo

build: setup-build
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the library and the program, so that the demo is ready quickly; it
# writes camfx-demo/ in the current folder.
demo: setup-demo
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) -j $(JOBS) --target camfx_cli
	$(BUILD_DIR)/tools/camfx/camfx demo

test:
	bash scripts/test.sh

bench: build
	$(BUILD_DIR)/bench/camfx_bench

# The Python package: a py3-none-<platform> wheel in dist/ that bundles the
# shared library (python/setup.py builds it with CMake), built with Debian's
# Python and its packaged build tools, without fetching anything.
PYTHON ?= /usr/bin/python3
PYTHON_PACKAGES = python3-build python3-setuptools python3-wheel python3-venv python3-pip \
	python3-numpy python3-pytest python3-pil python3-dask python3-distributed

python:
	CAMFX_EXTRA_PACKAGES="$(PYTHON_PACKAGES)" bash scripts/setup.sh build
	CAMFX_JOBS=$(JOBS) $(PYTHON) -m build --wheel --no-isolation --outdir dist python

web:
	bash web/build.sh

web-test: web
	bash web/test.sh

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD_DIR) build-test build-web dist python/build python/camfx.egg-info web/dist web/test-output
