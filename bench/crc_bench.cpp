// Throughput of the checksum over one 48 KiB work buffer: the table-driven form, the
// bitwise reference, and a plain pass over the same bytes for scale.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "diffile/crc.h"

namespace {

constexpr size_t BUF = 49152;

// The bytes are made on the first call and then shared by the benchmarks. The fixed seed gives the
// same data in each run, so timings stay comparable.
const std::vector<uint8_t> &buffer() {
    static std::vector<uint8_t> b = [] {
        std::vector<uint8_t> v(BUF);
        std::mt19937 g(48);
        for (auto &x : v) x = uint8_t(g());
        return v;
    }();
    return b;
}

void BM_blkcrc32_fast(benchmark::State &state) {
    const auto &b = buffer();
    // DoNotOptimize counts as a use of the result; without it the compiler could drop the call.
    for (auto _ : state) benchmark::DoNotOptimize(blkcrc32(b.data(), BUF, CRC_START));
    // Widened before multiplying: 100000 rounds make 4915200000 bytes, more than 32 bits hold.
    state.SetBytesProcessed(int64_t(state.iterations()) * BUF);
}

void BM_blkcrc32_bitwise(benchmark::State &state) {
    const auto &b = buffer();
    for (auto _ : state) benchmark::DoNotOptimize(blkcrc32_bitwise(b.data(), BUF, CRC_START));
    state.SetBytesProcessed(int64_t(state.iterations()) * BUF);
}

void BM_plain_copy(benchmark::State &state) {
    const auto &b = buffer();
    static uint8_t dst[BUF];
    for (auto _ : state) {
        uint8_t *d = dst;
        // Lets the address of dst escape, so that ClobberMemory below counts as a read of it and
        // the memcpy cannot be removed as a dead store.
        benchmark::DoNotOptimize(d);
        memcpy(d, b.data(), BUF);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BUF);
}

void BM_plain_sum(benchmark::State &state) {
    const auto &b = buffer();
    for (auto _ : state) {
        // Cannot wrap: 49152 bytes of at most 255 add up to 12533760.
        uint32_t sum = 0;
        for (size_t i = 0; i < BUF; i++) sum += b[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * BUF);
}

} // namespace

BENCHMARK(BM_blkcrc32_fast);
BENCHMARK(BM_blkcrc32_bitwise);
BENCHMARK(BM_plain_copy);
BENCHMARK(BM_plain_sum);
BENCHMARK_MAIN();
