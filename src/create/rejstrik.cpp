// The image of the old file and the index of its 5-byte sequences.
//
// The index holds every position 0 .. obrazlen - 5 once, grouped by a hash of the 5
// bytes there into buckets, each bucket a stretch of indpoz. A bucket is filled in
// increasing order of position; a small one is searched by a scan, a large one is
// sorted by sequence and then position on its first use (unless it holds one sequence
// only, when it is in that order already), so the look-up is a binary search that never
// walks over the positions of other sequences.
#include <algorithm>
#include <cstring>

#include "create/rychly.h"
#include "dos/dos.h"

uint8_t *obraz = nullptr;
uint32_t obrazlen = 0;
int rejstrikbity = 0;

namespace {

constexpr uint32_t ZORADENY = 0x80000000u; // in indkos[b]: bucket b is in sorted order
constexpr uint32_t MALY = 8;               // buckets up to this size are scanned

size_t obrazkap = 0;        // bytes allocated for obraz
uint32_t *indpoz = nullptr; // the positions, bucket by bucket
size_t indpozkap = 0;       // entries allocated for indpoz
uint32_t *indkos = nullptr; // bucket b is indpoz[indkos[b] .. indkos[b + 1]), flag aside
size_t indkoskap = 0;       // entries allocated for indkos
int bity = 0;               // 2^bity buckets

inline uint32_t kos(uint64_t k) {
    return uint32_t((k * 0x9E3779B97F4A7C15ull) >> (64 - bity));
}

inline uint32_t zaciatok(uint32_t b) {
    return indkos[b] & ~ZORADENY;
}

// A grow-only work buffer of at least n elements of `size` bytes.
bool miesto(void **buf, size_t *kap, size_t n, size_t size) {
    if (*kap >= n) return true;
    dos_free(*buf);
    *buf = dos_alloc(n * size);
    *kap = *buf ? n : 0;
    return *buf != nullptr;
}

// Buckets for n positions: about one for every four, so that most hold a single
// sequence and the bucket table stays small beside the positions.
int vyberbity(uint32_t n) {
    if (rejstrikbity > 0) return rejstrikbity;
    int b = 4;
    while (b < 30 && (uint64_t(1) << b) * 4 < n) b++;
    return b;
}

bool podla_kluca(uint32_t a, uint32_t b) {
    uint64_t ka = kluc(obraz + a), kb = kluc(obraz + b);
    return ka != kb ? ka < kb : a < b;
}

void zorad(uint32_t b) {
    uint32_t *st = indpoz + zaciatok(b), *en = indpoz + zaciatok(b + 1);
    uint64_t k = kluc(obraz + *st);
    uint32_t *p = st + 1;
    while (p < en && kluc(obraz + *p) == k) p++;
    if (p < en) std::sort(st, en, podla_kluca);
    indkos[b] |= ZORADENY;
}

} // namespace

bool obraz_miesto(uint32_t len) {
    void *buf = obraz;
    bool ok = miesto(&buf, &obrazkap, size_t(len) + 8, 1);
    obraz = static_cast<uint8_t *>(buf);
    return ok;
}

// Two passes over the positions: count each bucket, then place the positions from the
// last one down, so that every bucket ends up in increasing order of position.
bool rejstrik_stavaj() {
    uint32_t n = obrazlen >= KLUC ? obrazlen - (KLUC - 1) : 0;
    bity = vyberbity(n);
    uint32_t pocet = uint32_t(1) << bity;
    void *kb = indkos, *pb = indpoz;
    bool ok =
        miesto(&kb, &indkoskap, size_t(pocet) + 1, 4) && miesto(&pb, &indpozkap, n > 0 ? n : 1, 4);
    indkos = static_cast<uint32_t *>(kb);
    indpoz = static_cast<uint32_t *>(pb);
    if (!ok) return false;

    memset(indkos, 0, (size_t(pocet) + 1) * 4);
    for (uint32_t i = 0; i < n; i++) indkos[kos(kluc(obraz + i))]++;
    uint32_t sum = 0;
    for (uint32_t b = 0; b <= pocet; b++) sum = indkos[b] += sum; // now the bucket ends
    for (uint32_t i = n; i-- > 0;) indpoz[--indkos[kos(kluc(obraz + i))]] = i;
    return true;
}

uint32_t rejstrik_najdi(uint64_t k, uint32_t lo, uint32_t hi) {
    if (lo > hi) return NIKDE;
    uint32_t b = kos(k);
    uint32_t st = zaciatok(b), en = zaciatok(b + 1);
    if (en - st <= MALY) {
        for (uint32_t s = st; s < en; s++) {
            uint32_t p = indpoz[s];
            if (p > hi) break;
            if (p >= lo && kluc(obraz + p) == k) return p;
        }
        return NIKDE;
    }
    if (!(indkos[b] & ZORADENY)) zorad(b);
    // The first entry not below (k, lo) in the order of sequence, then position.
    const uint32_t *s = std::partition_point(indpoz + st, indpoz + en, [&](uint32_t p) {
        uint64_t kp = kluc(obraz + p);
        return kp != k ? kp < k : p < lo;
    });
    if (s == indpoz + en || *s > hi || kluc(obraz + *s) != k) return NIKDE;
    return *s;
}

void rejstrik_uvolni() {
    dos_free(obraz);
    dos_free(indpoz);
    dos_free(indkos);
    obraz = nullptr;
    indpoz = indkos = nullptr;
    obrazkap = indpozkap = indkoskap = 0;
    obrazlen = 0;
}
