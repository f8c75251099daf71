// The scan by 16 positions at a time (32 where the processor has AVX2, picked once):
// the first, second and last of the 5 bytes are compared at once, the two between only
// where those three agree.
#include <immintrin.h>

#include "create/hladaj.h"

namespace {

// Bit i of the mask stands for position s + i, because the three loads start 0, 1 and 4 bytes
// behind s.
int32_t hladaj5_16(const uint8_t *w, int32_t s, int32_t last, const uint8_t *k) {
    const __m128i b0 = _mm_set1_epi8(char(k[0]));
    const __m128i b1 = _mm_set1_epi8(char(k[1]));
    const __m128i b4 = _mm_set1_epi8(char(k[4]));
    // A full step needs all 16 positions within last. The load at s + 4 then ends at s + 19, no
    // further than last + 4, the end of the readable bytes.
    for (; s + 15 <= last; s += 16) {
        const __m128i *at = reinterpret_cast<const __m128i *>(w + s);
        __m128i eq = _mm_and_si128(
            _mm_cmpeq_epi8(_mm_loadu_si128(at), b0),
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w + s + 1)), b1));
        eq = _mm_and_si128(
            eq, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w + s + 4)), b4));
        // Candidates go from the lowest bit up, and m &= m - 1 clears the one just tried, so the
        // first hit is the lowest position. With m = 20, positions s + 2 and s + 4 are tried.
        for (uint32_t m = uint32_t(_mm_movemask_epi8(eq)); m != 0; m &= m - 1) {
            int32_t p = s + __builtin_ctz(m);
            if (w[p + 2] == k[2] && w[p + 3] == k[3]) return p;
        }
    }
    return hladaj5_prosto(w, s, last, k);
}

// The attribute allows AVX2 instructions in this function alone, so it may be called only where
// ma_avx2 is true.
__attribute__((target("avx2"))) int32_t hladaj5_32(const uint8_t *w, int32_t s, int32_t last,
                                                   const uint8_t *k) {
    const __m256i b0 = _mm256_set1_epi8(char(k[0]));
    const __m256i b1 = _mm256_set1_epi8(char(k[1]));
    const __m256i b4 = _mm256_set1_epi8(char(k[4]));
    for (; s + 31 <= last; s += 32) {
        __m256i eq = _mm256_and_si256(
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + s)), b0),
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + s + 1)),
                              b1));
        eq = _mm256_and_si256(
            eq, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + s + 4)),
                                  b4));
        for (uint32_t m = uint32_t(_mm256_movemask_epi8(eq)); m != 0; m &= m - 1) {
            int32_t p = s + __builtin_ctz(m);
            if (w[p + 2] == k[2] && w[p + 3] == k[3]) return p;
        }
    }
    // At most 31 positions are left: one step of 16 at most, then single bytes.
    return hladaj5_16(w, s, last, k);
}

bool avx2() {
    __builtin_cpu_init(); // it runs before main, among the constructors
    return __builtin_cpu_supports("avx2");
}
// Still false if a constructor elsewhere searches before this is set; the 16-byte form then gives
// the same answer.
const bool ma_avx2 = avx2();

} // namespace

int32_t hladaj5(const uint8_t *w, int32_t s, int32_t last, const uint8_t *k) {
    return ma_avx2 ? hladaj5_32(w, s, last, k) : hladaj5_16(w, s, last, k);
}
