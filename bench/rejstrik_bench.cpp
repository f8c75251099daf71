// The index of the old file's 5-byte sequences on a 16 MiB random image: building it,
// and looking up sequences that are not in it (new data that is not in the old file),
// beside a plain pass over the image for scale.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "create/rychly.h"

namespace {

constexpr uint32_t LEN = 16u << 20;

void image(uint32_t seed) {
    if (obrazlen == LEN) return;
    obraz_miesto(LEN);
    std::mt19937_64 g(seed);
    for (uint32_t i = 0; i < LEN; i += 8) {
        uint64_t x = g();
        memcpy(obraz + i, &x, 8);
    }
    obrazlen = LEN;
}

void BM_pass_over_image(benchmark::State &state) {
    image(5);
    for (auto _ : state) {
        uint64_t s = 0;
        for (uint32_t i = 0; i + KLUC <= LEN; i++) s += kluc(obraz + i);
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * LEN);
}

void BM_build_index(benchmark::State &state) {
    image(5);
    for (auto _ : state) benchmark::DoNotOptimize(rejstrik_stavaj());
    state.SetBytesProcessed(int64_t(state.iterations()) * LEN);
}

constexpr int KEYS = 1 << 16;

// Fresh random sequences: with a 40-bit space and 2^24 positions, hardly any is there.
const uint64_t *fresh_keys() {
    static uint64_t keys[KEYS];
    std::mt19937_64 g(7);
    for (auto &k : keys) k = g() & 0xFFFFFFFFFFull;
    return keys;
}

void BM_lookup_absent(benchmark::State &state) {
    image(5);
    rejstrik_stavaj();
    const uint64_t *keys = fresh_keys();
    for (auto _ : state) {
        uint32_t found = 0;
        for (int i = 0; i < KEYS; i++) found += rejstrik_najdi(keys[i], 0, obrazlen) != NIKDE;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * KEYS);
}

// The same sequences through the presence filter alone.
void BM_filter_absent(benchmark::State &state) {
    image(5);
    rejstrik_stavaj();
    const uint64_t *keys = fresh_keys();
    for (auto _ : state) {
        uint32_t maybe = 0;
        for (int i = 0; i < KEYS; i++) maybe += rejstrik_mozno(keys[i]);
        benchmark::DoNotOptimize(maybe);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * KEYS);
}

BENCHMARK(BM_pass_over_image)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_build_index)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_lookup_absent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_filter_absent)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
