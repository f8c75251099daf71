// What the build of the index (rejstrik.cpp) and its look-ups (rejstrik_hladaj.cpp)
// share: the layout of the buckets and the entries. Only those two files include it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "create/rejstrik.h"

constexpr uint32_t ZORADENY = 0x80000000u; // in indkos[b]: bucket b is in sorted order
constexpr uint32_t PRESKOKMAX = 32;        // entries of other sequences a look-up may walk over
constexpr uint32_t MALY = 8;               // buckets up to this size are scanned
constexpr uint32_t SKEN_VPRED = 4; // a walk asks for the image's bytes this many entries ahead
// Bits of the position in an entry of an index built through the dealt records; the 6
// above it are hash bits. An index built by groups takes as many as its positions need.
constexpr int POZBITY = 26;

constexpr int CASTBITY = 11; // 2^11 partitions at most

// The hashes of the sequences at p .. p + 3, from one read of the 8 bytes there (the
// image has room past its end). They are all taken before anything is stored: a store
// between the reads would make each read wait on it.
inline void hash4(const uint8_t *p, uint32_t h[4]) {
    uint64_t w = 0;
    for (int j = 7; j >= 0; j--) w = w << 8 | p[j];
    for (int j = 0; j < 4; j++) h[j] = rejstrik_hash(w >> (8 * j) & 0xFFFFFFFFFFull);
}

struct Rejstrik {
    // The entries, bucket by bucket (during the build, first the dealt records).
    uint32_t *indpoz = nullptr;
    uint32_t *indkos = nullptr; // bucket b is indpoz[indkos[b] .. indkos[b + 1]), flag aside
    int bity = 0;               // 2^bity buckets
    int pozbity = POZBITY;      // bits of the position in an entry; the rest: hash bits
    uint32_t pozicia = (1u << POZBITY) - 1; // the position's bits of an entry
    uint32_t stavba = 0; // builds of the index so far: a look-up's stretch is of one
    int parne = 0;       // 1: the even positions only, filed by their 4 bytes, an entry holds p / 2
    // An index of even positions in a file: a filter of the entries' 4-byte keys (2^sito4bity
    // words, as the filter's), so that a stream whose key is at no even position is not
    // walked: its bucket would as a rule be a read from disk. nullptr: none.
    uint64_t *sito4 = nullptr;
    int sito4bity = 0;
    bool daleko = false; // in a file the system's cache cannot hold: rejstrik_daleko
};
extern Rejstrik rej;

// False when no entry's key has hash h (an index without that filter: true).
inline bool kluc4_mozno(uint32_t h) {
    if (!rej.sito4) return true;
    uint64_t b = sito_bity(h);
    return (rej.sito4[uint64_t(h) >> (32 - rej.sito4bity)] & b) == b;
}

// The entry of position p with hash h: the hash bits below the bucket's bits on top.
inline uint32_t zaznam(uint32_t h, uint32_t p) {
    return uint32_t(uint64_t(h >> (rej.pozbity - rej.bity)) << rej.pozbity) | p;
}

// The position of entry e.
inline uint32_t poz(uint32_t e) {
    return (e & rej.pozicia) << rej.parne;
}

// The 4 bytes at p as one number.
inline uint64_t kluc4(const uint8_t *p) {
    return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24;
}

// The key the entry of position q is filed by: its 5 bytes, or its 4 in an index of even
// positions.
inline uint64_t kluc_kos(uint32_t q) {
    return rej.parne ? kluc4(obraz.data + q) : kluc(obraz.data + q);
}

// In a sorted bucket of an index of even positions the bits above an entry's position
// no longer tell its key (the stretch does) but the bytes beside it: the lower half of
// them marks the byte after its 4 (a place at the entry has it as its fifth), the upper
// half the byte before (a place one byte before the entry starts with it).
inline uint32_t znacka_bajtu(uint32_t x, int bity) {
    return bity ? uint8_t(x * 0x9Du) >> (8 - bity) : 0;
}
inline int sused_za() { // bits of the byte after, 8 at most
    return std::min(8, (32 - rej.pozbity + 1) / 2);
}
inline int sused_pred() { // bits of the byte before, 8 at most
    return std::min(8, 32 - rej.pozbity - sused_za());
}
inline uint32_t susedia(uint32_t q) {
    uint32_t za = q + 4 < obraz.len ? obraz.data[q + 4] : 0, pred = q ? obraz.data[q - 1] : 0;
    int z = sused_za();
    return (znacka_bajtu(pred, sused_pred()) << z | znacka_bajtu(za, z)) << rej.pozbity;
}
// The bits (maska) and their value (znak) an entry of a place of k carries in a sorted
// bucket, for a stream of offset d.
inline void sused_znak(uint64_t k, uint32_t d, uint32_t *maska, uint32_t *znak) {
    int z = sused_za(), pr = sused_pred();
    if (d == 0) {
        *maska = ((1u << z) - 1) << rej.pozbity;
        *znak = znacka_bajtu(uint32_t(k >> 32) & 0xFF, z) << rej.pozbity;
    } else {
        *maska = ((1u << pr) - 1) << z << rej.pozbity;
        *znak = znacka_bajtu(uint32_t(k) & 0xFF, pr) << z << rej.pozbity;
    }
}

inline uint32_t zaciatok(uint32_t b) {
    return rej.indkos[b] & ~ZORADENY;
}

// The build's shared steps (rejstrik.cpp) and the build by groups (rejstrik_skupiny.cpp).
// A grow-only work buffer of at least n elements of `size` bytes, in large pages.
bool miesto(void **buf, size_t *kap, size_t n, size_t size);
int vyberpasy(uint32_t n); // parts for n positions: one for PAS_MIN at least, up to the processors
// The filter (2^sito.bity words), `slov` words of indpoz and the starts of `pocet`
// buckets, in one block, or (zvlast) indpoz in a block of its own; false: no memory.
bool pamat(size_t slov, uint32_t pocet, bool zvlast);
// The pages of that block past what pamat last took go back to the system when they are
// more than a quarter of it: an index by groups, 4 bytes a position, does not keep the
// pages of a smaller file's index through dealt records before it, about 8.6.
void pamat_odlahci();
// Whether the three would not fit together in the memory the machine can spare, beside
// `navyse` bytes more that the build takes.
bool pamat_zvlast(size_t slov, uint32_t pocet, size_t navyse);
bool rejstrik_skupiny(uint32_t n); // the index of n positions by groups
void rejstrik_skupiny_uvolni();    // its work buffer
void rejstrik_cisla_uvolni();      // the work buffer of the look-ups' sorts
