// What the build of the index (rejstrik.cpp) and its look-ups (rejstrik_hladaj.cpp)
// share: the layout of the buckets and the entries. Only those two files include it.
#pragma once

#include <cstdint>

#include "create/rejstrik.h"

constexpr uint32_t ZORADENY = 0x80000000u; // in indkos[b]: bucket b is in sorted order
constexpr uint32_t PRESKOKMAX = 32;        // entries of other sequences a look-up may walk over
constexpr uint32_t MALY = 8;               // buckets up to this size are scanned
constexpr uint32_t SKEN_VPRED = 4; // a walk asks for the image's bytes this many entries ahead
// Bits of the position in an entry of an index built through the dealt records; the 6
// above it are hash bits. An index built by groups takes as many as its positions need.
constexpr int POZBITY = 26;

struct Rejstrik {
    // The entries, bucket by bucket (during the build, first the dealt records).
    uint32_t *indpoz = nullptr;
    uint32_t *indkos = nullptr; // bucket b is indpoz[indkos[b] .. indkos[b + 1]), flag aside
    int bity = 0;               // 2^bity buckets
    int pozbity = POZBITY;      // bits of the position in an entry; the rest: hash bits
    uint32_t pozicia = (1u << POZBITY) - 1; // the position's bits of an entry
    uint32_t stavba = 0; // builds of the index so far: a look-up's stretch is of one
};
extern Rejstrik rej;

// The entry of position p with hash h: the hash bits below the bucket's bits on top.
inline uint32_t zaznam(uint32_t h, uint32_t p) {
    return uint32_t(uint64_t(h >> (rej.pozbity - rej.bity)) << rej.pozbity) | p;
}

inline uint32_t zaciatok(uint32_t b) {
    return rej.indkos[b] & ~ZORADENY;
}
