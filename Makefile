# Quick start:
#   make demo   installs what is missing, builds in Release mode, runs `camfx demo`
#   make test   installs what is missing, builds and runs every test
.PHONY: setup build demo test bench clean

BUILD_DIR ?= build

setup:
	bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) -j $$(nproc)

demo: build
	$(BUILD_DIR)/tools/camfx/camfx demo

test:
	bash scripts/test.sh

bench: build
	$(BUILD_DIR)/bench/camfx_bench

clean:
	rm -rf $(BUILD_DIR) build-test
