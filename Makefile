# The two commands: `make run` and `make test`. Both install what is missing,
# build, and then run.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run test serve bench deps build configure clean

run: build
	$(BUILD)/pelmora

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

serve: build
	$(BUILD)/pelmora-serve --port 8765

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

bench: build
	@if [ -x bench/run.sh ]; then bench/run.sh $(BUILD); else echo "no benchmarks yet"; fi

clean:
	rm -rf $(BUILD)
