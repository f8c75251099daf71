// The index of the old file's 5-byte sequences on a 16 MiB random image: building it,
// and looking up sequences that are not in it (new data that is not in the old file),
// beside a plain pass over the image for scale. Then building it for small images (the
// old files of a tree of small files) beside the window scan it replaces.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>

#include "create/hladaj.h"
#include "create/rejstrik.h"

namespace {

constexpr uint32_t LEN = 16u << 20;

void image(uint32_t seed, uint32_t len = LEN) {
    if (obraz.len == len) return;
    obraz_miesto(len);
    std::mt19937_64 g(seed);
    for (uint32_t i = 0; i < len; i += 8) {
        uint64_t x = g();
        memcpy(obraz.data + i, &x, std::min<uint32_t>(8, len - i));
    }
    obraz.len = len;
}

void BM_pass_over_image(benchmark::State &state) {
    image(5);
    for (auto _ : state) {
        uint64_t s = 0;
        for (uint32_t i = 0; i + KLUC <= LEN; i++) s += kluc(obraz.data + i);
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
    Hladanie h;
    for (auto _ : state) {
        uint32_t found = 0;
        for (int i = 0; i < KEYS; i++) found += rejstrik_najdi(h, keys[i], 0, obraz.len) != NIKDE;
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

// A small old file: the index's cost per position, and the scan's per byte, which the
// scan's budget before the index is built weighs against each other.
void BM_build_index_small(benchmark::State &state) {
    uint32_t len = uint32_t(state.range(0));
    image(6, len);
    for (auto _ : state) benchmark::DoNotOptimize(rejstrik_stavaj());
    state.SetItemsProcessed(int64_t(state.iterations()) * len);
    obraz.len = 0;
}

void BM_scan_small(benchmark::State &state) {
    uint32_t len = uint32_t(state.range(0));
    image(6, len);
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (auto _ : state) benchmark::DoNotOptimize(hladaj5(obraz.data, 0, int32_t(len) - 6, key));
    state.SetItemsProcessed(int64_t(state.iterations()) * len);
    obraz.len = 0;
}

BENCHMARK(BM_build_index_small)->Arg(4096)->Arg(26 << 10)->Arg(256 << 10)->Arg(1 << 20);
BENCHMARK(BM_scan_small)->Arg(4096)->Arg(26 << 10)->Arg(256 << 10)->Arg(1 << 20);
BENCHMARK(BM_pass_over_image)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_build_index)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_lookup_absent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_filter_absent)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
