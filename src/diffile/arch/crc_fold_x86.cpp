// The checksum folded with carry-less multiplication: 64 bytes a step in four independent
// lanes with PCLMULQDQ, or 128 bytes a step in eight with VPCLMULQDQ on 256-bit registers,
// where the processor has it (twice the bytes for each multiplication issued).
//
// A 128-bit lane value X = H * x^64 + L stands for its polynomial; moving it k bits
// further up is H * (x^(k+64) mod P) + L * (x^k mod P), two 64 x 32-bit carry-less
// products that fit in 96 bits. Bytes are loaded reversed, so the first byte of a block
// is its highest-order coefficient, as in the register.
#include "diffile/crc_fold.h"
#include "diffile/ladenie.h"

#include "diffile/crc.h"

#include <immintrin.h>

namespace {

// x^k mod P.
constexpr uint64_t xpow(int k) {
    uint32_t r = 1;
    for (int i = 0; i < k; i++) r = (r & 0x80000000u) ? (r << 1) ^ CRC_POLY : r << 1;
    return r;
}

// The 128-bit remainder's bytes, highest first, fed into an empty register: X mod P.
uint32_t reduce(__m128i x) {
    alignas(16) uint8_t b[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(b), x);
    uint32_t r = 0;
    for (int i = 15; i >= 0; i--) r = blkcrc32_bitwise(&b[i], 1, r);
    return r;
}

__attribute__((target("pclmul,ssse3"))) inline __m128i load(const uint8_t *p) {
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), reverse);
}

// x moved up by the distance whose constants k holds (low: x^d mod P, high: x^(d+64)).
__attribute__((target("pclmul,ssse3"))) inline __m128i fold(__m128i x, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul,ssse3"))) uint32_t fold_blocks(const uint8_t *p, uint32_t n,
                                                             uint32_t crc) {
    const __m128i by128 = _mm_set_epi64x(int64_t(xpow(192)), int64_t(xpow(128)));
    const __m128i by512 = _mm_set_epi64x(int64_t(xpow(576)), int64_t(xpow(512)));
    // The starting register stands 128 bits above the first block's lowest bit.
    __m128i x0 =
        _mm_xor_si128(load(p), _mm_clmulepi64_si128(_mm_cvtsi32_si128(int(crc)), by128, 0x00));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    for (uint32_t i = 64; i < n; i += 64) {
        x0 = _mm_xor_si128(fold(x0, by512), load(p + i));
        x1 = _mm_xor_si128(fold(x1, by512), load(p + i + 16));
        x2 = _mm_xor_si128(fold(x2, by512), load(p + i + 32));
        x3 = _mm_xor_si128(fold(x3, by512), load(p + i + 48));
    }
    x1 = _mm_xor_si128(x1, fold(x0, by128));
    x2 = _mm_xor_si128(x2, fold(x1, by128));
    x3 = _mm_xor_si128(x3, fold(x2, by128));
    return reduce(x3);
}

#define WIDE __attribute__((target("vpclmulqdq,avx2,pclmul,ssse3")))

WIDE inline __m256i load2(const uint8_t *p) {
    const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                             15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), reverse);
}

WIDE inline __m256i fold2(__m256i x, __m256i k) {
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00),
                            _mm256_clmulepi64_epi128(x, k, 0x11));
}

// n a multiple of 128, at least 128. Lane j of register i holds bytes 32i + 16j.
WIDE uint32_t fold_blocks_wide(const uint8_t *p, uint32_t n, uint32_t crc) {
    const __m128i by128 = _mm_set_epi64x(int64_t(xpow(192)), int64_t(xpow(128)));
    const __m256i by1024 = _mm256_set_epi64x(int64_t(xpow(1088)), int64_t(xpow(1024)),
                                             int64_t(xpow(1088)), int64_t(xpow(1024)));
    __m256i start =
        _mm256_zextsi128_si256(_mm_clmulepi64_si128(_mm_cvtsi32_si128(int(crc)), by128, 0x00));
    __m256i x0 = _mm256_xor_si256(load2(p), start);
    __m256i x1 = load2(p + 32), x2 = load2(p + 64), x3 = load2(p + 96);
    for (uint32_t i = 128; i < n; i += 128) {
        x0 = _mm256_xor_si256(fold2(x0, by1024), load2(p + i));
        x1 = _mm256_xor_si256(fold2(x1, by1024), load2(p + i + 32));
        x2 = _mm256_xor_si256(fold2(x2, by1024), load2(p + i + 64));
        x3 = _mm256_xor_si256(fold2(x3, by1024), load2(p + i + 96));
    }
    const __m256i lanes[4] = {x0, x1, x2, x3};
    __m128i x = _mm256_castsi256_si128(lanes[0]);
    x = _mm_xor_si128(_mm256_extracti128_si256(lanes[0], 1), fold(x, by128));
    for (int i = 1; i < 4; i++) {
        x = _mm_xor_si128(_mm256_castsi256_si128(lanes[i]), fold(x, by128));
        x = _mm_xor_si128(_mm256_extracti128_si256(lanes[i], 1), fold(x, by128));
    }
    return reduce(x);
}

#undef WIDE

bool wide_available() {
    static const bool ok = __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2");
    return ok;
}

} // namespace

bool crc_fold_available() {
    static const bool ok = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return ok;
}

uint32_t crc_fold(const uint8_t *block, uint32_t count, uint32_t crc) {
    if (count >= 256 && ladenie.crc_siroko && wide_available()) {
        uint32_t wide = count / 128 * 128;
        crc = fold_blocks_wide(block, wide, crc);
        block += wide;
        count -= wide;
    }
    uint32_t n = count / 64 * 64;
    return n ? fold_blocks(block, n, crc) : crc;
}
