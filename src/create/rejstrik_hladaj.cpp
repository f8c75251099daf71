// The look-ups of the index: the first position of a sequence from a lower bound on, the
// next ones after it, and whether a sequence is anywhere. See rejstrik.cpp for the
// layout; a large bucket is sorted by the first look-up that walks too far in it.
//
// A look-up walks a stream of entries: the bucket of its key, from the first entry at
// or above its lower bound on. In an index of every position the key is the sequence and
// an entry of it is a place. In an index of the even positions filed by their 4 bytes, a
// place p of the sequence b0 .. b4 is an entry of b0 .. b3 at p (p even), or one of
// b1 .. b4 at p + 1 (p odd): two streams, each entry checked against the image, and the
// places given in increasing order from the one or the other.
#include <algorithm>
#include <bit>

#include "create/rejstrik.h"
#include "create/rejstrik_vnutro.h"
#include "diffile/ladenie.h"
#include "dos/dos.h"

namespace {

bool podla_kluca(uint32_t a, uint32_t b) {
    uint64_t ka = kluc_kos(poz(a)), kb = kluc_kos(poz(b));
    return ka != kb ? ka < kb : poz(a) < poz(b);
}

// A bucket of up to CISLA_MAX entries is sorted as numbers, each its entry's key above
// its position: the image is read once for each entry, where the comparisons of the
// entries read it twice at each (a miss of the caches, as a rule).
constexpr size_t CISLA_MAX = size_t(1) << 20; // 8 MiB of numbers
uint64_t *cisla = nullptr;
size_t cislakap = 0;

// Sorts the entries [st, en) by key, then position, as numbers; false: not this way (too
// many, no memory, or a key and position wider than a number).
bool zorad_cisla(uint32_t *st, uint32_t *en) {
    size_t n = size_t(en - st);
    const int pb = std::bit_width(obraz.len), kb = rej.parne ? 32 : 8 * KLUC;
    size_t most = ladenie.rejstrikcisla >= 0 ? size_t(ladenie.rejstrikcisla) : CISLA_MAX;
    if (n > most || pb + kb > 64) return false;
    void *buf = cisla;
    bool ok = miesto(&buf, &cislakap, std::max(std::bit_ceil(n), size_t(4096)), sizeof(uint64_t));
    cisla = static_cast<uint64_t *>(buf);
    if (!ok) return false;
    for (size_t i = 0; i < n; i++) {
        if (i + 16 < n) __builtin_prefetch(obraz.data + poz(st[i + 16]));
        uint32_t q = poz(st[i]);
        cisla[i] = kluc_kos(q) << pb | q;
    }
    std::sort(cisla, cisla + n);
    // The bits above an entry's position are its key's hash bits, as the build put them.
    const uint32_t pmaska = uint32_t((uint64_t(1) << pb) - 1);
    for (size_t i = 0; i < n; i++) {
        uint32_t q = uint32_t(cisla[i]) & pmaska;
        st[i] = zaznam(rejstrik_hash(cisla[i] >> pb), q >> rej.parne);
    }
    return true;
}

// Sorts bucket b by key, then position, unless it holds one key only.
void zorad(uint32_t b) {
    uint32_t *st = rej.indpoz + zaciatok(b), *en = rej.indpoz + zaciatok(b + 1);
    uint64_t k = kluc_kos(poz(*st));
    // The positions rise through the bucket: the image is asked for ahead of the
    // comparisons, so that a large bucket costs the memory's throughput, not its delay.
    uint32_t *p = st + 1;
    for (uint32_t *q = p; q < en && q < p + 16; q++) __builtin_prefetch(obraz.data + poz(*q));
    for (; p < en; p++) {
        if (p + 16 < en) __builtin_prefetch(obraz.data + poz(p[16]));
        if (kluc_kos(poz(*p)) != k) break;
    }
    if (p < en && !zorad_cisla(st, en)) std::sort(st, en, podla_kluca);
    if (rej.parne)
        for (uint32_t *e = st; e < en; e++) *e = (*e & rej.pozicia) | susedia(poz(*e));
    rej.indkos[b] |= ZORADENY;
}

// Whether the entry of position q is a place of k for a stream of offset d.
// The first entry of [a, z), entries in increasing order of position, at or above
// position lo (z when none is).
uint32_t prva_od(uint32_t a, uint32_t z, uint32_t lo) {
    const uint32_t *e = rej.indpoz;
    return uint32_t(std::partition_point(e + a, e + z, [&](uint32_t x) { return poz(x) < lo; }) -
                    e);
}

inline bool sedi(uint64_t k, uint32_t d, uint32_t q) {
    return q >= d && q - d + KLUC <= obraz.len && kluc(obraz.data + q - d) == k;
}

uint32_t prejdi(Hladanie &h, Prud &r, uint32_t s);

// The stretch of r's key in its sorted bucket [st, en) (a bucket of one key is all of
// it), then its walk from the first position lo on.
uint32_t vbehu(Hladanie &h, Prud &r, uint32_t st, uint32_t en, uint32_t lo) {
    auto kl = [](uint32_t e) { return kluc_kos(poz(e)); };
    const uint64_t k = r.kk;
    const uint32_t *a = rej.indpoz + st, *z = rej.indpoz + en;
    if (r.bstavba == rej.stavba && r.bk == k) {
        a = rej.indpoz + r.ba;
        z = rej.indpoz + r.bz;
    } else if (kl(*a) != k || kl(z[-1]) != k) {
        a = std::partition_point(a, z, [&](uint32_t e) { return kl(e) < k; });
        z = std::partition_point(a, z, [&](uint32_t e) { return kl(e) == k; });
    }
    r.bstavba = rej.stavba;
    r.bk = k;
    r.ba = uint32_t(a - rej.indpoz);
    r.bz = uint32_t(z - rej.indpoz);
    r.en = r.bz;
    r.krokom = false;
    r.kos = NIKDE;
    r.isty = !rej.parne;
    if (rej.parne) sused_znak(h.k, r.d, &r.maska, &r.znak);
    uint32_t s = r.ba;
    if (a < z && poz(*a) < lo) s = prva_od(r.ba, r.bz, lo);
    return prejdi(h, r, s);
}

// After bucket b was sorted under r, the other stream of the same look-up that walks it
// takes up its walk in the sorted order, from the place it gives.
void po_zoradeni(Hladanie &h, const Prud &r, uint32_t b) {
    for (int i = 0; i < h.prudy; i++) {
        Prud &o = h.pr[i];
        if (&o == &r || !o.krokom || o.b != b || o.p == NIKDE) continue;
        o.p = vbehu(h, o, zaciatok(b), zaciatok(b + 1), o.p + o.d);
    }
}

// The walk of a sorted stretch from s on: its entries are all of the key, and in an index
// of even positions the marks beside their positions rule out most of those that are no
// place, without a look at the image.
inline uint32_t prejdi_zoradeny(const Hladanie &h, Prud &r, uint32_t s) {
    const uint32_t *e = rej.indpoz + s, *const en = rej.indpoz + r.en;
    const uint32_t hi = r.hi, maska = r.maska, znak = r.znak, pm = rej.pozicia;
    const int sh = rej.parne;
    for (; e < en; e++) {
        uint32_t x = *e, q = (x & pm) << sh;
        if (q > hi) break;
        if ((x & maska) == znak && (r.isty || sedi(h.k, r.d, q))) {
            r.s = uint32_t(e - rej.indpoz);
            return q - r.d;
        }
    }
    r.s = r.en;
    return NIKDE;
}

// Walks the entries from s on to the first place (up to the bound). In a large bucket
// that mixes keys, the walk gives way to the bucket sorted.
uint32_t prejdi(Hladanie &h, Prud &r, uint32_t s) {
    if (!r.krokom) return prejdi_zoradeny(h, r, s);
    for (; s < r.en; s++) {
        if (s + SKEN_VPRED < r.en)
            __builtin_prefetch(obraz.data + poz(rej.indpoz[s + SKEN_VPRED]) - r.d);
        uint32_t e = rej.indpoz[s], q = poz(e);
        if (q > r.hi) break;
        if ((e & r.maska) == r.znak && (r.isty || sedi(h.k, r.d, q))) {
            r.s = s;
            return q - r.d;
        }
        if (r.kos != NIKDE && !rejstrik_zdielany && ++r.preskok == PRESKOKMAX) {
            uint32_t b = r.kos;
            zorad(b);
            uint32_t p = vbehu(h, r, zaciatok(b), zaciatok(b + 1), q);
            r.p = p;
            po_zoradeni(h, r, b);
            return p;
        }
    }
    r.s = r.en;
    return NIKDE;
}

// Starts stream r on the places in [lo, hi].
void zacni(Hladanie &h, Prud &r, uint32_t lo, uint32_t hi) {
    r.p = NIKDE;
    r.s = r.en = 0;
    r.krokom = false;
    uint64_t lq = uint64_t(lo) + r.d, hq = std::min<uint64_t>(uint64_t(hi) + r.d, NIKDE - 1);
    if (lq > hq) return;
    uint32_t hash = rejstrik_hash(r.kk);
    if (!kluc4_mozno(hash)) return; // no entry of its key
    uint32_t b = hash >> (32 - rej.bity);
    uint32_t st = zaciatok(b), en = zaciatok(b + 1);
    r.b = b;
    r.hi = uint32_t(hq);
    r.en = en;
    r.znak = zaznam(hash, 0);
    r.maska = ~rej.pozicia;
    r.preskok = 0;
    bool maly = en - st <= MALY;
    if (!maly && (rej.indkos[b] & ZORADENY)) {
        r.p = vbehu(h, r, st, en, uint32_t(lq));
        return;
    }
    r.krokom = true;
    r.isty = false;
    r.kos = maly ? NIKDE : b;
    // From the bucket's start, without a search, when that is where the bound puts it.
    uint32_t od = st;
    if (st < en && poz(rej.indpoz[st]) < lq) od = prva_od(st, en, uint32_t(lq));
    r.p = prejdi(h, r, od);
}

// The stream that gives the lowest place, or -1 when none gives one.
int najnizsi(const Hladanie &h) {
    int i = -1;
    for (int j = 0; j < h.prudy; j++)
        if (h.pr[j].p != NIKDE && (i < 0 || h.pr[j].p < h.pr[i].p)) i = j;
    return i;
}

// The streams of sequence k: its own, or the two of its 4-byte halves.
void prudy(Hladanie &h, uint64_t k) {
    h.k = k;
    h.prudy = rej.parne ? 2 : 1;
    h.pr[0].kk = rej.parne ? k & 0xFFFFFFFFull : k;
    h.pr[0].d = 0;
    h.pr[1].kk = k >> 8;
    h.pr[1].d = 1;
}

// Whether stream (kk, d) has a place of k anywhere: 1 or 0, -1 when only a look-up that
// sorts its bucket can tell. Nothing changes.
int je_v(uint64_t k, uint64_t kk, uint32_t d) {
    uint32_t h = rejstrik_hash(kk);
    if (!kluc4_mozno(h)) return 0;
    uint32_t b = h >> (32 - rej.bity);
    const uint32_t *st = rej.indpoz + zaciatok(b), *en = rej.indpoz + zaciatok(b + 1);
    auto kl = [](uint32_t e) { return kluc_kos(poz(e)); };
    uint32_t znak = zaznam(h, 0), maska = ~rej.pozicia, preskok = 0, most = PRESKOKMAX;
    bool maly = en - st <= MALY, zoradeny = rej.indkos[b] & ZORADENY;
    if (zoradeny) {
        st = std::partition_point(st, en, [&](uint32_t e) { return kl(e) < kk; });
        if (!rej.parne) return st < en && kl(*st) == kk;
        sused_znak(k, d, &maska, &znak);
        maly = false;
        most = 8 * PRESKOKMAX; // the marks rule out most entries without a look at the image
    }
    for (const uint32_t *e = st; e < en; e++) {
        if ((*e & maska) == znak) {
            // An entry whose marks agree is looked at: past the stretch (sorted) it is
            // another key's, and nothing after it is of this one.
            if (zoradeny && kl(*e) != kk) return 0;
            if (sedi(k, d, poz(*e))) return 1;
        }
        if (!maly && ++preskok == most) return -1; // rejstrik_najdi tells
    }
    return 0;
}

} // namespace

void rejstrik_cisla_uvolni() {
    dos_free(cisla);
    cisla = nullptr;
    cislakap = 0;
}

uint32_t rejstrik_najdi(Hladanie &h, uint64_t k, uint32_t lo, uint32_t hi) {
    prudy(h, k);
    for (int i = 0; i < h.prudy; i++) {
        h.pr[i].p = NIKDE;
        h.pr[i].s = h.pr[i].en = 0;
    }
    if (lo > hi) return NIKDE;
    for (int i = 0; i < h.prudy; i++) zacni(h, h.pr[i], lo, hi);
    int i = najnizsi(h);
    return i < 0 ? NIKDE : h.pr[i].p;
}

uint32_t rejstrik_odhad(uint64_t k) {
    auto kos = [](uint64_t kk) {
        uint32_t b = rejstrik_hash(kk) >> (32 - rej.bity);
        return zaciatok(b + 1) - zaciatok(b);
    };
    // In an index of the even positions a look-up walks the buckets of both 4-byte halves:
    // a rare sequence of a common half walks that half's places, a look at the image
    // for most.
    return rej.parne ? kos(k & 0xFFFFFFFFull) + kos(k >> 8) : kos(k);
}

int rejstrik_je(uint64_t k) {
    if (!rej.parne) return je_v(k, k, 0);
    int a = je_v(k, k & 0xFFFFFFFFull, 0);
    if (a > 0) return 1;
    int b = je_v(k, k >> 8, 1);
    return b > 0 ? 1 : a < 0 || b < 0 ? -1 : 0;
}

uint32_t rejstrik_dalej(Hladanie &h) {
    int i = najnizsi(h);
    if (i < 0) return NIKDE;
    Prud &r = h.pr[i];
    r.p = r.s >= r.en ? NIKDE : r.krokom ? prejdi(h, r, r.s + 1) : prejdi_zoradeny(h, r, r.s + 1);
    i = najnizsi(h);
    return i < 0 ? NIKDE : h.pr[i].p;
}

void rejstrik_priprav(uint64_t k, int krok) {
    uint64_t kk[2] = {rej.parne ? k & 0xFFFFFFFFull : k, k >> 8};
    for (int i = 0; i < 1 + rej.parne; i++) {
        uint32_t h = rejstrik_hash(kk[i]), b = h >> (32 - rej.bity);
        if (krok == 1)
            __builtin_prefetch(rej.indkos + b);
        else if (kluc4_mozno(h))
            __builtin_prefetch(rej.indpoz + zaciatok(b));
    }
}
