# The two commands: `make run` and `make test`. Both install what is missing,
# build, and then run. `make check` is the quick run after a change.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

ASAN_BUILD ?= build-asan
# The Windows executables, cross-built with mingw-w64 in a tree of their own
# that embeds the page and rp.exe the Linux tree built.
WINDOWS_BUILD ?= $(BUILD)/windows

.PHONY: run test check serve bench deps build configure clean asan fuzz package windows

run: build
	$(BUILD)/pelmora

# Every suite of the three trees. A failed end-to-end, desktop or Wine program
# suite (ctest label `rerun`) runs a second time and is listed as FLAKY at the
# end; any other failure fails the run at once (scripts/run-tests.sh).
test: build asan windows
	./scripts/run-tests.sh $(BUILD) $(JOBS)

# After every change: the page's unit tests, the backend suites and lint,
# over an incremental build of only what they need (no sanitized or Windows
# tree, no desktop host, no end-to-end suites).
CHECK_TARGETS = backend_tests zoned_tests pelmora-serve
CHECK_LABELS = ^(backend|backend\.zoned|page|lint|scripts)$$
check: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(CHECK_TARGETS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L '$(CHECK_LABELS)' -LE '^(windows|sanitize)$$'

# The backend suites built again with AddressSanitizer and UBSan; the test
# run above runs them as sanitized.backend_tests.
# It embeds the page and rp.exe the main tree built instead of building them again.
# -O1 and line tables only, as the sanitizers' own guides advise: the reports
# still name file and line, and the tree compiles in little more than half the time.
asan: build
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_SANITIZE=ON -DPELMORA_DESKTOP=OFF \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
	  -DPELMORA_HOST_BUILD=$(abspath $(BUILD))
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target backend_tests pelmora-serve

# pelmora-serve.exe and backend_tests.exe (the test run above runs them under
# Wine as windows.*).
windows: build
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_HOST_BUILD=$(abspath $(BUILD))
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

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
