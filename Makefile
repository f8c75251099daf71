# Front door of the build. `make` builds the programs (no GoogleTest needed); `make test`
# builds and runs every test in a normal and in a sanitizer build; `make demo` runs the
# tool on examples/; `make install` and `make uninstall` put the stripped programs, the
# manual pages and the format description under PREFIX and take them away again.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
BUILD ?= build
CMAKE_FLAGS ?=
PREFIX_ABS = $(abspath $(PREFIX))

.PHONY: all build test test-release test-asan demo install uninstall bench bench-tools fuzz fuzz-build fuzz-seeds format clean

all: build

# The programs only: the test suite is configured off, so GoogleTest is not asked for.
build:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKAVLOR_TESTS=OFF $(CMAKE_FLAGS)
	$(CMAKE) --build $(BUILD) -j $(JOBS)

test: test-release test-asan

test-release:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKAVLOR_TESTS=ON $(CMAKE_FLAGS)
	$(CMAKE) --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	$(CMAKE) -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKAVLOR_SANITIZE=ON -DKAVLOR_TESTS=ON $(CMAKE_FLAGS)
	$(CMAKE) --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

demo: build
	sh examples/demo.sh $(BUILD)/kavlor

install: build
	$(CMAKE) --install $(BUILD) --prefix $(PREFIX_ABS) --strip

# What install puts under PREFIX is listed by installing into an empty staging folder;
# each of those files is removed from PREFIX, then the documentation folder if empty.
uninstall: build
	@stage=$$(mktemp -d) && \
	DESTDIR=$$stage $(CMAKE) --install $(BUILD) --prefix $(PREFIX_ABS) > /dev/null && \
	(cd $$stage && find . ! -type d | sed 's|^\.||') | while read -r f; do \
	  if [ -e "$$f" ] || [ -L "$$f" ]; then rm -f "$$f" && echo "-- Removed: $$f"; fi; \
	done; \
	rm -rf "$$stage"; rmdir "$(PREFIX_ABS)/share/doc/kavlor" 2>/dev/null; true

bench:
	$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKAVLOR_BENCH=ON -DKAVLOR_TESTS=OFF
	$(CMAKE) --build build-bench -j $(JOBS)
	sh bench/run.sh build-bench
	SIZES="$(BENCH_SIZES)" sh bench/tvary.sh build-bench

# The tools the benchmark compares mode C and mode U with (Debian packages; GNU time
# measures the peak memory; npm fetches the real trees).
bench-tools:
	apt-get install -y rsync rdiff zstd xdelta3 time
	command -v npm >/dev/null || apt-get install -y npm

# Fuzzing (clang): every target side by side, FUZZ_WORKERS processes each, for
# FUZZ_SECONDS; FUZZ_MERGE=1 merges what adds coverage into fuzz/corpus.
FUZZ_SECONDS ?= 300
FUZZ_WORKERS ?= 4
fuzz-build:
	$(CMAKE) -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DKAVLOR_FUZZ=ON -DKAVLOR_TESTS=OFF
	$(CMAKE) --build build-fuzz -j $(JOBS) --target fuzz_update fuzz_create fuzz_citac fuzz_info

fuzz: fuzz-build
	sh fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_WORKERS)

# Remakes the seed corpora from the trees in tests/reliability/fuzz_replay_test.cpp.
fuzz-seeds:
	$(CMAKE) -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKAVLOR_TESTS=ON $(CMAKE_FLAGS)
	$(CMAKE) --build $(BUILD) -j $(JOBS) --target kavlor_tests
	cd $(BUILD) && ./kavlor_tests --gtest_also_run_disabled_tests --gtest_filter=ReliabilityFuzz.DISABLED_MakeSeeds

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-bench build-fuzz
