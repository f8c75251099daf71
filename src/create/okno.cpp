// The index of one window: its positions grouped into buckets by a hash of their 5
// bytes, each bucket in increasing order of position, an entry the position (16 bits)
// with 16 more bits of the hash above it. A window is at most 65520 bytes, so the index
// (about 4 bytes a position and a bucket for every four) stays in the caches, and a look-up
// is a binary search in its bucket followed by a short walk over other sequences' entries.
#include "create/okno.h"

#include <algorithm>
#include <cstring>

#include "create/rejstrik.h"

namespace {

constexpr int OKNO_BITY = 14;        // 2^14 buckets at most
uint32_t kos[(1u << OKNO_BITY) + 1]; // bucket b: ent[kos[b] .. kos[b + 1])
uint32_t ent[65536];                 // the entries
const uint8_t *okno = nullptr;       // the window indexed; nullptr: none
uint32_t oknolen = 0;                // its bytes
int bity = 0;

inline uint32_t polozka(uint32_t h, uint32_t p) {
    return (h >> (16 - bity)) << 16 | p; // 16 hash bits below the bucket's
}

// The runs of dlzka bytes: the same buckets' layout, by a hash of the whole run.
uint32_t dkos[(1u << OKNO_BITY) + 1];
uint32_t dent[65536];
uint32_t dlzka = 0;                          // 0: not built
constexpr uint64_t NASOB = 0x100000001B3ull; // a run's hash: sum of b[i] * NASOB^(len - 1 - i)

uint64_t hash_behu(const uint8_t *b, uint32_t n) {
    uint64_t h = 0;
    for (uint32_t i = 0; i < n; i++) h = h * NASOB + b[i];
    return h;
}

inline uint32_t hash32(uint64_t h) {
    return uint32_t((h * 0x9E3779B97F4A7C15ull) >> 32);
}

} // namespace

void okno_zabudni() {
    okno = nullptr;
    dlzka = 0;
}

bool okno_stavaj(const uint8_t *w, uint32_t n) {
    okno = nullptr;
    dlzka = 0;
    oknolen = n;
    if (n < uint32_t(KLUC) || n > 65536) return false;
    uint32_t m = n - (KLUC - 1);
    bity = 4;
    while (bity < OKNO_BITY && (1u << bity) * 4 < m) bity++;
    const uint32_t pocet = 1u << bity;
    const int kb = 32 - bity;
    memset(kos, 0, sizeof(uint32_t) * (pocet + 1));
    for (uint32_t p = 0; p < m; p++) kos[rejstrik_hash(kluc(w + p)) >> kb]++;
    uint32_t sum = 0;
    for (uint32_t b = 0; b < pocet; b++) {
        uint32_t c = kos[b];
        kos[b] = sum;
        sum += c;
    }
    for (uint32_t p = 0; p < m; p++) {
        uint32_t h = rejstrik_hash(kluc(w + p));
        ent[kos[h >> kb]++] = polozka(h, p);
    }
    memmove(kos + 1, kos, sizeof(uint32_t) * (pocet - 1));
    kos[0] = 0;
    kos[pocet] = m;
    okno = w;
    return true;
}

namespace {

uint32_t prejdi(OknoHladanie &h, uint32_t s) {
    for (; s < h.en; s++) {
        uint32_t e = ent[s], p = e & 0xFFFF;
        if (p > h.hi) break;
        if ((e >> 16) == h.znak && kluc(okno + p) == h.k) {
            h.s = s;
            return p;
        }
    }
    h.s = h.en;
    return OKNO_NIKDE;
}

} // namespace

uint32_t okno_najdi(OknoHladanie &h, uint64_t k, uint32_t lo, uint32_t hi) {
    h.s = h.en = 0;
    if (!okno || lo > hi) return OKNO_NIKDE;
    uint32_t hash = rejstrik_hash(k), b = hash >> (32 - bity);
    h.k = k;
    h.hi = hi;
    h.znak = polozka(hash, 0) >> 16;
    h.en = kos[b + 1];
    const uint32_t *od = std::partition_point(ent + kos[b], ent + kos[b + 1],
                                              [&](uint32_t e) { return (e & 0xFFFF) < lo; });
    return prejdi(h, uint32_t(od - ent));
}

uint32_t okno_dalej(OknoHladanie &h) {
    if (h.s >= h.en) return OKNO_NIKDE;
    return prejdi(h, h.s + 1);
}

bool okno_stavaj_dlhe(uint32_t d) {
    dlzka = 0;
    if (!okno || d > OKNO_DLHE_MAX || d < uint32_t(KLUC) || d > oknolen) return false;
    uint32_t m = oknolen - d + 1; // runs at 0 .. m - 1
    const uint32_t pocet = 1u << bity;
    const int kb = 32 - bity;
    uint64_t mocnina = 1; // NASOB^(d - 1)
    for (uint32_t i = 1; i < d; i++) mocnina *= NASOB;
    memset(dkos, 0, sizeof(uint32_t) * (pocet + 1));
    uint64_t h = hash_behu(okno, d);
    for (uint32_t p = 0;; p++) {
        dkos[hash32(h) >> kb]++;
        if (p + 1 >= m) break;
        h = (h - okno[p] * mocnina) * NASOB + okno[p + d];
    }
    uint32_t sum = 0;
    for (uint32_t b = 0; b < pocet; b++) {
        uint32_t c = dkos[b];
        dkos[b] = sum;
        sum += c;
    }
    h = hash_behu(okno, d);
    for (uint32_t p = 0;; p++) {
        uint32_t g = hash32(h);
        dent[dkos[g >> kb]++] = polozka(g, p);
        if (p + 1 >= m) break;
        h = (h - okno[p] * mocnina) * NASOB + okno[p + d];
    }
    memmove(dkos + 1, dkos, sizeof(uint32_t) * (pocet - 1));
    dkos[0] = 0;
    dkos[pocet] = m;
    dlzka = d;
    return true;
}

uint32_t okno_dlhe_najdi(const uint8_t *b, uint32_t hi) {
    if (dlzka == 0) return OKNO_NIKDE;
    uint32_t g = hash32(hash_behu(b, dlzka)), k = g >> (32 - bity), znak = polozka(g, 0) >> 16;
    for (uint32_t s = dkos[k]; s < dkos[k + 1]; s++) {
        uint32_t e = dent[s], p = e & 0xFFFF;
        if (p > hi) break;
        if ((e >> 16) == znak && memcmp(okno + p, b, dlzka) == 0) return p;
    }
    return OKNO_NIKDE;
}
