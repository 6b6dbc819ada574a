# The two commands: `make run` and `make test`. Both install what is missing,
# build, and then run.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

ASAN_BUILD ?= build-asan

.PHONY: run test serve bench deps build configure clean asan fuzz package

run: build
	$(BUILD)/pelmora

test: build asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The backend suites built again with AddressSanitizer and UBSan; the test
# run above runs them as sanitized.backend_tests.
asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_SANITIZE=ON -DPELMORA_DESKTOP=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target backend_tests pelmora-serve

# Every fuzz target without a time limit, until interrupted.
fuzz: build
	$(BUILD)/fuzz/fuzz-core.sh all

package: build
	cd $(BUILD) && cpack -G DEB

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
