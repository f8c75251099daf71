// The look-ups of the index: the first position of a sequence from a lower bound on, the
// next ones after it, and whether a sequence is anywhere. See rejstrik.cpp for the
// layout; a large bucket is sorted by the first look-up that walks too far in it.
#include <algorithm>

#include "create/rejstrik.h"
#include "create/rejstrik_vnutro.h"

namespace {

bool podla_kluca(uint32_t a, uint32_t b) {
    uint64_t ka = kluc(obraz.data + (a & rej.pozicia)), kb = kluc(obraz.data + (b & rej.pozicia));
    return ka != kb ? ka < kb : (a & rej.pozicia) < (b & rej.pozicia);
}

// Sorts bucket b by sequence, then position, unless it holds one sequence only.
void zorad(uint32_t b) {
    uint32_t *st = rej.indpoz + zaciatok(b), *en = rej.indpoz + zaciatok(b + 1);
    uint64_t k = kluc(obraz.data + (*st & rej.pozicia));
    // The positions rise through the bucket: the image is asked for ahead of the
    // comparisons, so that a large bucket costs the memory's throughput, not its delay.
    uint32_t *p = st + 1;
    for (uint32_t *q = p; q < en && q < p + 16; q++)
        __builtin_prefetch(obraz.data + (*q & rej.pozicia));
    for (; p < en; p++) {
        if (p + 16 < en) __builtin_prefetch(obraz.data + (p[16] & rej.pozicia));
        if (kluc(obraz.data + (*p & rej.pozicia)) != k) break;
    }
    if (p < en) std::sort(st, en, podla_kluca);
    rej.indkos[b] |= ZORADENY;
}

// The entries of sequence k in the sorted bucket [st, en): first the stretch of k (a
// bucket of one sequence is all of it), then the first position from lo by position.
uint32_t vbehu(Hladanie &h, uint32_t st, uint32_t en, uint64_t k, uint32_t lo) {
    auto kl = [](uint32_t e) { return kluc(obraz.data + (e & rej.pozicia)); };
    const uint32_t *a = rej.indpoz + st, *z = rej.indpoz + en;
    if (h.bstavba == rej.stavba && h.bk == k) {
        a = rej.indpoz + h.ba;
        z = rej.indpoz + h.bz;
    } else if (kl(*a) != k || kl(z[-1]) != k) {
        a = std::partition_point(a, z, [&](uint32_t e) { return kl(e) < k; });
        z = std::partition_point(a, z, [&](uint32_t e) { return kl(e) == k; });
    }
    h.bstavba = rej.stavba;
    h.bk = k;
    h.ba = uint32_t(a - rej.indpoz);
    h.bz = uint32_t(z - rej.indpoz);
    h.en = h.bz;
    const uint32_t *s = a;
    if (a < z && (*a & rej.pozicia) < lo)
        s = std::partition_point(a, z, [&](uint32_t e) { return (e & rej.pozicia) < lo; });
    h.s = uint32_t(s - rej.indpoz);
    if (s == z || (*s & rej.pozicia) > h.hi) {
        h.s = h.en;
        return NIKDE;
    }
    return *s & rej.pozicia;
}

// Walks the entries from s on to the first of the sequence (up to the bound). In a
// large bucket that mixes sequences, the walk gives way to the bucket sorted.
uint32_t prejdi_kos(Hladanie &h, uint32_t s) {
    for (; s < h.en; s++) {
        if (s + SKEN_VPRED < h.en)
            __builtin_prefetch(obraz.data + (rej.indpoz[s + SKEN_VPRED] & rej.pozicia));
        uint32_t e = rej.indpoz[s], p = e & rej.pozicia;
        if (p > h.hi) break;
        if ((e & ~rej.pozicia) == h.znak && kluc(obraz.data + p) == h.k) {
            h.s = s;
            return p;
        }
        if (h.kos != NIKDE && ++h.preskok == PRESKOKMAX) {
            uint32_t b = h.kos;
            zorad(b);
            h.krokom = false;
            h.kos = NIKDE;
            return vbehu(h, zaciatok(b), zaciatok(b + 1), h.k, p);
        }
    }
    h.s = h.en;
    return NIKDE;
}

} // namespace

uint32_t rejstrik_najdi(Hladanie &h, uint64_t k, uint32_t lo, uint32_t hi) {
    h.s = h.en = 0;
    if (lo > hi) return NIKDE;
    uint32_t hash = rejstrik_hash(k);
    uint32_t b = hash >> (32 - rej.bity);
    uint32_t st = zaciatok(b), en = zaciatok(b + 1);
    h.k = k;
    h.hi = hi;
    h.en = en;
    h.znak = zaznam(hash, 0);
    h.preskok = 0;
    bool maly = en - st <= MALY;
    h.krokom = maly || !(rej.indkos[b] & ZORADENY);
    if (!h.krokom) return vbehu(h, st, en, k, lo);
    h.kos = maly ? NIKDE : b;
    // From the bucket's start, without a search, when that is where the bound puts it.
    const uint32_t *od = rej.indpoz + st;
    if (st < en && (*od & rej.pozicia) < lo)
        od = std::partition_point(od, static_cast<const uint32_t *>(rej.indpoz + en),
                                  [&](uint32_t e) { return (e & rej.pozicia) < lo; });
    return prejdi_kos(h, uint32_t(od - rej.indpoz));
}

int rejstrik_je(uint64_t k) {
    uint32_t h = rejstrik_hash(k);
    uint32_t b = h >> (32 - rej.bity);
    const uint32_t *st = rej.indpoz + zaciatok(b), *en = rej.indpoz + zaciatok(b + 1);
    auto kl = [](uint32_t e) { return kluc(obraz.data + (e & rej.pozicia)); };
    if (rej.indkos[b] & ZORADENY) {
        const uint32_t *a = std::partition_point(st, en, [&](uint32_t e) { return kl(e) < k; });
        return a < en && kl(*a) == k;
    }
    uint32_t znak = zaznam(h, 0), preskok = 0;
    bool maly = en - st <= MALY;
    for (const uint32_t *e = st; e < en; e++) {
        if ((*e & ~rej.pozicia) == znak && kl(*e) == k) return 1;
        if (!maly && ++preskok == PRESKOKMAX) return -1; // rejstrik_najdi sorts it
    }
    return 0;
}

uint32_t rejstrik_dalej(Hladanie &h) {
    if (h.s >= h.en) return NIKDE;
    if (h.krokom) return prejdi_kos(h, h.s + 1);
    h.s++;
    if (h.s >= h.en || (rej.indpoz[h.s] & rej.pozicia) > h.hi) {
        h.s = h.en;
        return NIKDE;
    }
    return rej.indpoz[h.s] & rej.pozicia;
}

void rejstrik_priprav(uint64_t k, int krok) {
    uint32_t b = rejstrik_hash(k) >> (32 - rej.bity);
    if (krok == 1)
        __builtin_prefetch(rej.indkos + b);
    else
        __builtin_prefetch(rej.indpoz + zaciatok(b));
}
