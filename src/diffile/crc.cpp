#include "diffile/crc.h"

#include "diffile/crc_fold.h"
#include "dos/dos.h"

// The register is linear over GF(2). Feeding one byte is S(r) ^ b, where S shifts the
// register by 8 bits and folds the bits that fall out through the feedback; S is itself
// linear, so S of a register is the XOR of S of its four bytes, each a table look-up.
// Four bytes b0..b3 then give S^4(r) ^ W, W the bytes read as a big-endian word (a byte
// below bit 24 shifts without feedback), and eight bytes S^8(r) ^ S^4(W1) ^ W2.
// T[k][x] is S^(k+1) of the byte x at bits 24-31.
namespace {

// The register times x: shifted by one bit, the feedback folded in for the bit that falls out.
constexpr uint32_t times_x(uint32_t r) {
    return (r & 0x80000000u) ? (r << 1) ^ CRC_POLY : r << 1;
}

constexpr uint32_t shift8(uint32_t r) {
    for (int i = 0; i < 8; i++) r = times_x(r);
    return r;
}

struct Tables {
    uint32_t t[8][256];
};

constexpr Tables make_tables() {
    Tables tb{};
    for (uint32_t b = 0; b < 256; b++) tb.t[0][b] = shift8(b << 24);
    for (int k = 1; k < 8; k++)
        for (uint32_t b = 0; b < 256; b++) tb.t[k][b] = shift8(tb.t[k - 1][b]);
    return tb;
}

constexpr Tables T = make_tables();

inline uint32_t step1(uint32_t r, uint8_t b) {
    return (r << 8 ^ T.t[0][r >> 24]) ^ b;
}

} // namespace

uint32_t blkcrc32_bitwise(const uint8_t *block, uint32_t count, uint32_t crc) {
    for (uint32_t i = 0; i < count; i++) {
        for (int bit = 0; bit < 8; bit++) crc = times_x(crc);
        crc ^= block[i];
    }
    return crc;
}

namespace {

// a * b mod P, the registers as polynomials (bit 31 highest).
uint32_t krat(uint32_t a, uint32_t b) {
    uint32_t r = 0;
    for (int i = 31; i >= 0; i--) {
        r = times_x(r);
        if (b >> i & 1) r ^= a;
    }
    return r;
}

} // namespace

// B fed after A leaves A's register times x^(8 len_b), plus B's own register from 0.
uint32_t crc_spoj(uint32_t crc_a, uint32_t crc_b, uint64_t len_b) {
    uint32_t mocnina = 1, x8 = shift8(1); // x^0, then x^8, x^16, x^32, ... as len_b's bits ask
    for (; len_b > 0; len_b >>= 1) {
        if (len_b & 1) mocnina = krat(mocnina, x8);
        x8 = krat(x8, x8);
    }
    return krat(crc_a, mocnina) ^ crc_b;
}

uint32_t blkcrc32(const uint8_t *block, uint32_t count, uint32_t crc) {
    if (count >= 256 && crc_fold_available()) {
        crc = crc_fold(block, count, crc);
        block += count / 64 * 64;
        count %= 64;
    }
    while (count >= 8) {
        const uint8_t *b = block;
        uint32_t w2 = uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7];
        crc = T.t[7][crc >> 24] ^ T.t[6][(crc >> 16) & 0xFF] ^ T.t[5][(crc >> 8) & 0xFF] ^
              T.t[4][crc & 0xFF] ^ T.t[3][b[0]] ^ T.t[2][b[1]] ^ T.t[1][b[2]] ^ T.t[0][b[3]] ^ w2;
        block += 8;
        count -= 8;
    }
    while (count--) crc = step1(crc, *block++);
    return crc;
}

int crc_readerr = 0;

uint32_t fcrc32(int handle, uint8_t *buffer, uint32_t size) {
    crc_readerr = 0;
    dos_seek(handle, 0);
    uint32_t crc = CRC_START;
    for (;;) {
        int32_t got = dos_read(handle, buffer, size);
        if (got < 0) crc_readerr = 1;
        if (got <= 0) break;
        crc = blkcrc32(buffer, uint32_t(got), crc);
    }
    return crc;
}

uint32_t fcrc32_cely(int handle, uint8_t *buf, int64_t len, int *stav) {
    constexpr int64_t KUS = 256 << 10; // well inside the second-level cache
    crc_readerr = 0;
    dos_seek(handle, 0); // as fcrc32: only the reads count
    uint32_t crc = CRC_START;
    int64_t mam = 0;
    for (;;) {
        // The last piece asks for one byte more: nothing must come for it.
        int64_t zvysok = len - mam;
        uint32_t chcem = uint32_t(zvysok < KUS ? zvysok + 1 : KUS);
        int32_t got = dos_read(handle, buf + mam, chcem);
        if (got < 0) {
            crc_readerr = 1;
            *stav = -1;
            return crc;
        }
        crc = blkcrc32(buf + mam, uint32_t(got < zvysok ? got : zvysok), crc);
        mam += got;
        if (uint32_t(got) < chcem || mam > len) break;
    }
    *stav = mam == len;
    return crc;
}
