// The scan by 16 positions at a time (32 where the processor has AVX2, 64 where it has
// AVX-512BW, picked once): by 16 and 32, the first, second and last of the 5 bytes are
// compared at once, the two between only where those three agree; by 64, all five.
// A scan of a few hundred bytes is common, so the wider forms take the positions left at
// the end in one step too.
#include <immintrin.h>

#include <algorithm>

#include "create/hladaj.h"
#include "diffile/ladenie.h"

namespace {

int32_t hladaj5_16(const uint8_t *w, int32_t s, int32_t last, const uint8_t *k) {
    const __m128i b0 = _mm_set1_epi8(char(k[0]));
    const __m128i b1 = _mm_set1_epi8(char(k[1]));
    const __m128i b4 = _mm_set1_epi8(char(k[4]));
    for (; s + 15 <= last; s += 16) {
        const __m128i *at = reinterpret_cast<const __m128i *>(w + s);
        __m128i eq = _mm_and_si128(
            _mm_cmpeq_epi8(_mm_loadu_si128(at), b0),
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w + s + 1)), b1));
        eq = _mm_and_si128(
            eq, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w + s + 4)), b4));
        for (uint32_t m = uint32_t(_mm_movemask_epi8(eq)); m != 0; m &= m - 1) {
            int32_t p = s + __builtin_ctz(m);
            if (w[p + 2] == k[2] && w[p + 3] == k[3]) return p;
        }
    }
    return hladaj5_prosto(w, s, last, k);
}

#define AVX2 __attribute__((target("avx2")))

AVX2 inline __m256i citaj32(const uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// The positions of the 32 from a where the first, second and last of the 5 bytes agree.
AVX2 inline uint32_t tri32(const uint8_t *a, __m256i b0, __m256i b1, __m256i b4) {
    __m256i eq =
        _mm256_and_si256(_mm256_cmpeq_epi8(citaj32(a), b0), _mm256_cmpeq_epi8(citaj32(a + 1), b1));
    eq = _mm256_and_si256(eq, _mm256_cmpeq_epi8(citaj32(a + 4), b4));
    return uint32_t(_mm256_movemask_epi8(eq));
}

// The first of the positions s + i (bit i of m) where the two bytes between agree too.
inline int32_t prva(const uint8_t *w, int32_t s, uint32_t m, const uint8_t *k) {
    for (; m != 0; m &= m - 1) {
        int32_t p = s + __builtin_ctz(m);
        if (w[p + 2] == k[2] && w[p + 3] == k[3]) return p;
    }
    return -1;
}

AVX2 int32_t hladaj5_32(const uint8_t *w, int32_t s, int32_t last, const uint8_t *k) {
    const __m256i b0 = _mm256_set1_epi8(char(k[0]));
    const __m256i b1 = _mm256_set1_epi8(char(k[1]));
    const __m256i b4 = _mm256_set1_epi8(char(k[4]));
    const int32_t od = s;
    for (; s + 31 <= last; s += 32) {
        int32_t p = prva(w, s, tri32(w + s, b0, b1, b4), k);
        if (p >= 0) return p;
    }
    if (s == od || s > last) return hladaj5_16(w, s, last, k);
    // The positions left end a step of 32 that ends at last, whose first ones were
    // scanned already: one step more instead of going on by 16 and 1.
    int32_t t = last - 31;
    return prva(w, s, tri32(w + t, b0, b1, b4) >> (s - t), k);
}

#define AVX512 __attribute__((target("avx512f,avx512bw")))

AVX512 inline __m512i citaj64(const uint8_t *p) {
    return _mm512_loadu_si512(p);
}

// The positions of the 64 from a where the 5 bytes are those of b0 .. b4. The five
// differences are ORed in registers, not chained through masked compares: each compare
// would wait for the one before, and the scan of a stretch is short enough that the
// latency of a step shows.
AVX512 inline uint64_t zhoda64(const uint8_t *a, __m512i b0, __m512i b1, __m512i b2, __m512i b3,
                               __m512i b4) {
    constexpr int ALEBO_XOR = 0xF6; // x | (y ^ z)
    __m512i x =
        _mm512_ternarylogic_epi32(_mm512_xor_si512(citaj64(a), b0), citaj64(a + 1), b1, ALEBO_XOR);
    __m512i y = _mm512_ternarylogic_epi32(_mm512_xor_si512(citaj64(a + 2), b2), citaj64(a + 3), b3,
                                          ALEBO_XOR);
    x = _mm512_ternarylogic_epi32(x, y, _mm512_xor_si512(citaj64(a + 4), b4), 0xFE); // x | y | z
    return _mm512_testn_epi8_mask(x, x);
}

// The same for the positions of mask z only; the bytes of the others are not read (the
// masked loads do not fault on them).
AVX512 inline uint64_t zhoda64_v(__mmask64 z, const uint8_t *a, __m512i b0, __m512i b1, __m512i b2,
                                 __m512i b3, __m512i b4) {
    __mmask64 e = _mm512_mask_cmpeq_epi8_mask(z, _mm512_maskz_loadu_epi8(z, a), b0);
    e = _mm512_mask_cmpeq_epi8_mask(e, _mm512_maskz_loadu_epi8(z, a + 1), b1);
    e = _mm512_mask_cmpeq_epi8_mask(e, _mm512_maskz_loadu_epi8(z, a + 4), b4);
    e = _mm512_mask_cmpeq_epi8_mask(e, _mm512_maskz_loadu_epi8(z, a + 2), b2);
    return _mm512_mask_cmpeq_epi8_mask(e, _mm512_maskz_loadu_epi8(z, a + 3), b3);
}

// The last step takes the positions left (fewer than 64) by masked loads, rather than
// going on by narrower steps: most stretches scanned are a few hundred bytes.
AVX512 int32_t hladaj5_64(const uint8_t *w, int32_t s, int32_t last, const uint8_t *k) {
    const __m512i b0 = _mm512_set1_epi8(char(k[0]));
    const __m512i b1 = _mm512_set1_epi8(char(k[1]));
    const __m512i b2 = _mm512_set1_epi8(char(k[2]));
    const __m512i b3 = _mm512_set1_epi8(char(k[3]));
    const __m512i b4 = _mm512_set1_epi8(char(k[4]));
    for (; s + 63 <= last; s += 64) {
        uint64_t m = zhoda64(w + s, b0, b1, b2, b3, b4);
        if (m) return s + int32_t(__builtin_ctzll(m));
    }
    if (s > last) return -1;
    __mmask64 z = (uint64_t(1) << (last - s + 1)) - 1;
    uint64_t m = zhoda64_v(z, w + s, b0, b1, b2, b3, b4);
    return m ? s + int32_t(__builtin_ctzll(m)) : -1;
}

int sirka() {             // bytes of the widest step the processor can take
    __builtin_cpu_init(); // it runs before main, among the constructors
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return 64;
    return __builtin_cpu_supports("avx2") ? 32 : 16;
}
const int najsirsi = sirka();

} // namespace

int32_t hladaj5(const uint8_t *w, int32_t s, int32_t last, const uint8_t *k) {
    int krok = std::min(najsirsi, ladenie.hladajsirka);
    return krok >= 64   ? hladaj5_64(w, s, last, k)
           : krok >= 32 ? hladaj5_32(w, s, last, k)
                        : hladaj5_16(w, s, last, k);
}
