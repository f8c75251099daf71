# Front door of the build. `make` builds build/kavlor; `make test` runs every test in a
# normal and in a sanitizer build; `make demo` runs the tool on examples/.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake

.PHONY: all build test test-release test-asan demo install bench bench-tools fuzz fuzz-build fuzz-seeds format clean

all: build

build:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release
	$(CMAKE) --build build -j $(JOBS)

test: test-release test-asan

test-release: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-asan:
	$(CMAKE) -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKAVLOR_SANITIZE=ON
	$(CMAKE) --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

demo: build
	sh examples/demo.sh build/kavlor

install: build
	$(CMAKE) --install build --prefix $(PREFIX)

# The small benchmarks, then the large pairs at BENCH_SIZES (MiB; the full run is
# BENCH_SIZES="16 65 300 1024") and the real trees, beside the peer tools.
BENCH_SIZES ?= 16 65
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

# Fuzzing (clang): both targets side by side, FUZZ_WORKERS processes each, for
# FUZZ_SECONDS; FUZZ_MERGE=1 merges what adds coverage into fuzz/corpus.
FUZZ_SECONDS ?= 300
FUZZ_WORKERS ?= 4
fuzz-build:
	$(CMAKE) -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DKAVLOR_FUZZ=ON -DKAVLOR_TESTS=OFF
	$(CMAKE) --build build-fuzz -j $(JOBS) --target fuzz_update fuzz_create

fuzz: fuzz-build
	sh fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_WORKERS)

# Remakes the seed corpora from the trees in tests/reliability/fuzz_replay_test.cpp.
fuzz-seeds: build
	cd build && ./kavlor_tests --gtest_also_run_disabled_tests --gtest_filter=ReliabilityFuzz.DISABLED_MakeSeeds

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-bench build-fuzz
