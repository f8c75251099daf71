// The image of the old file and the index of its 5-byte sequences.
//
// The index holds every position 0 .. obrazlen - 5 once, grouped by a hash of the 5
// bytes there into buckets, each bucket a stretch of indpoz. An entry is the position
// (26 bits) and 6 more bits of the hash, which rule out most other sequences of the
// bucket without a look at the image. A bucket is filled in increasing order of
// position. A look-up finds the first entry from its lower bound on (by a binary
// search on the positions) and goes on from there to the first entry of its sequence.
// That is at once in a bucket of one sequence, the usual case (the sequence of text, or
// of data that repeats, is in many places). When a look-up in a large bucket has walked
// over the entries of other sequences for a while, the bucket is sorted by sequence and
// then position, and every look-up in it from then on is a binary search for the
// stretch of its sequence.
//
// Beside it, a presence filter: one 64-bit word for about eight positions, two bits of
// it set for each sequence. A sequence whose bits are not both set is nowhere in the
// image; new data that is not in the old file is ruled out by one look at memory
// instead of two or three. It is filled with the buckets, partition by partition.
//
// The bucket table and the positions are far larger than the caches, so the index is
// built in cache-sized parts: the positions are first dealt into partitions by the top
// bits of their hash (with the hash beside them), then each partition fills its own
// stretch of buckets and of entries, in the place of records already used. A dealt
// record is 6 bytes, the position and the hash bits that its partition does not imply:
// the dealing is bound by the memory's throughput, and its records are the largest
// block of fresh memory the index needs.
//
// A large image is dealt by several processors at once, each a stretch of positions
// into its own slots of every partition, and the partitions are then filled side by
// side, as many at a time as leave the records of the others unwritten. The index is
// the same, whatever the number of parts.
#include <algorithm>
#include <bit>
#include <cstring>

#include "create/rychly.h"
#include "dos/dos.h"
#include KAVLOR_KLONY

uint8_t *obraz = nullptr;
uint32_t obrazlen = 0;
int rejstrikbity = 0;
int rejstrikpasy = 0;
int rejstrikpriamo = 1;
uint64_t *sito = nullptr;
int sitobity = 0; // at least the partitions' bits, so that each has its words

namespace {

constexpr uint32_t ZORADENY = 0x80000000u; // in indkos[b]: bucket b is in sorted order
constexpr uint32_t PRESKOKMAX = 32;        // entries of other sequences a look-up may walk over
constexpr uint32_t MALY = 8;               // buckets up to this size are scanned
constexpr uint32_t SKEN_VPRED = 4; // a walk asks for the image's bytes this many entries ahead
constexpr int POZBITY = 26;        // bits of the position in an entry
constexpr uint32_t POZICIA = (1u << POZBITY) - 1; // the position; the rest: 6 hash bits
static_assert(REJSTRIKMAX <= POZICIA + 1u);
constexpr int CASTBITY = 11;              // 2^11 partitions at most
constexpr int ZAZNAM = 6;                 // bytes of a dealt record
constexpr uint32_t PAS_MIN = 1u << 20;    // positions a part is given at least
constexpr uint32_t PRIAMO_MAX = 1u << 18; // positions of an image whose buckets stay in cache
static_assert(PASMAX <= DOS_PARTS_MAX);
constexpr int ZAZNAMBITY = 8 * ZAZNAM;
static_assert(std::bit_width(REJSTRIKMAX - 1) + 32 - ZAZNAMBITY <= CASTBITY);

size_t obrazkap = 0; // bytes allocated for obraz
// indpoz holds first the positions dealt into partitions, a record of ZAZNAM bytes
// each, then in its first words the entries, bucket by bucket: a partition's entries
// take the place of records already read (see napln). Partition c's records start at
// slot zac[c] + c * pasy: those of part 0, a spare slot, those of part 1, a spare slot,
// and so on. A record is stored as one 8-byte word whose last 2 bytes fall on a slot
// that its own part writes later, or on its spare slot.
uint32_t *indpoz = nullptr;
uint32_t *indkos = nullptr; // bucket b is indpoz[indkos[b] .. indkos[b + 1]), flag aside
// The filter, indpoz and indkos, one after the other in one block: one allocation, so
// that its pages are faulted in once and no second mapping waits behind those faults.
uint8_t *indblok = nullptr;
size_t indblokkap = 0;
uint8_t *indscr = nullptr; // the records of a partition whose entries would overwrite them
size_t indscrkap = 0;
int bity = 0;                           // 2^bity buckets
int castbity = 0;                       // 2^castbity partitions
int pozbity = 0;                        // bits of the position in a dealt record; the hash above it
int pasy = 1;                           // parts of the build
uint32_t pasod[PASMAX + 1];             // part t deals positions pasod[t] .. pasod[t + 1]
uint32_t vpase[PASMAX][1u << CASTBITY]; // records part t deals into each partition
uint8_t *kam[PASMAX][1u << CASTBITY];   // the next slot of part t in each partition
const uint32_t *vzac = nullptr;         // the partitions' starts, for the parts
uint32_t vlnaod = 0, vlnapo = 0;        // the partitions filled side by side
int vlnakusy = 1;                       // by this many parts

// The stretch of the latest sorted look-up: a sequence is looked up several times in a
// row (is it anywhere, forward, backward), and its stretch is found once.
uint64_t bk = 0;
uint32_t ba = 0, bz = 0;
bool mambeh = false;

// The entry of position p with hash h: the 6 hash bits below the bucket's bits on top.
inline uint32_t zaznam(uint32_t h, uint32_t p) {
    return (h >> (POZBITY - bity)) << POZBITY | p;
}

inline uint32_t zaciatok(uint32_t b) {
    return indkos[b] & ~ZORADENY;
}

// The record of position p with hash h, into the slot at `kam`. The hash's top bits go
// past the record's 48 bits: its partition tells them. The 8-byte word puts the
// record's bytes first on any machine.
inline void daj_zaznam(uint8_t *kam, uint32_t h, uint32_t p) {
    uint64_t w = uint64_t(h) << pozbity | p;
    if constexpr (std::endian::native == std::endian::big) w <<= 64 - ZAZNAMBITY;
    memcpy(kam, &w, 8);
}

inline uint64_t zaznam_slovo(const uint8_t *z) {
    uint64_t w;
    memcpy(&w, z, 8);
    if constexpr (std::endian::native == std::endian::big) return w >> (64 - ZAZNAMBITY);
    return w & ((uint64_t(1) << ZAZNAMBITY) - 1);
}

inline uint32_t zaznam_poz(uint64_t w) {
    return uint32_t(w & ((uint64_t(1) << pozbity) - 1));
}

// The hash of a record of partition c: its own bits below the partition's.
inline uint32_t zaznam_hash(uint64_t w, uint32_t c) {
    return uint32_t(w >> pozbity | uint64_t(c) << (32 - castbity));
}

// A grow-only work buffer of at least n elements of `size` bytes, in large pages.
bool miesto(void **buf, size_t *kap, size_t n, size_t size) {
    if (*kap >= n) return true;
    dos_free(*buf);
    *buf = dos_allocvelky(n * size);
    *kap = *buf ? n : 0;
    return *buf != nullptr;
}

// Buckets for n positions: about one for every two, so that most hold a single
// sequence and the bucket table stays small beside the positions.
int vyberbity(uint32_t n) {
    if (rejstrikbity > 0) return rejstrikbity;
    int b = 4;
    while (b < 24 && (uint64_t(1) << b) * 2 < n) b++;
    return b;
}

// Parts for n positions: one for PAS_MIN at least, no more than the processors.
int vyberpasy(uint32_t n) {
    if (rejstrikpasy > 0) return pasy_najviac();
    return int(std::clamp<uint32_t>(n / PAS_MIN, 1, uint32_t(pasy_najviac())));
}

bool podla_kluca(uint32_t a, uint32_t b) {
    uint64_t ka = kluc(obraz + (a & POZICIA)), kb = kluc(obraz + (b & POZICIA));
    return ka != kb ? ka < kb : (a & POZICIA) < (b & POZICIA);
}

void zorad(uint32_t b) {
    uint32_t *st = indpoz + zaciatok(b), *en = indpoz + zaciatok(b + 1);
    uint64_t k = kluc(obraz + (*st & POZICIA));
    // The positions rise through the bucket: the image is asked for ahead of the
    // comparisons, so that a large bucket costs the memory's throughput, not its delay.
    uint32_t *p = st + 1;
    for (uint32_t *q = p; q < en && q < p + 16; q++) __builtin_prefetch(obraz + (*q & POZICIA));
    for (; p < en; p++) {
        if (p + 16 < en) __builtin_prefetch(obraz + (p[16] & POZICIA));
        if (kluc(obraz + (*p & POZICIA)) != k) break;
    }
    if (p < en) std::sort(st, en, podla_kluca);
    indkos[b] |= ZORADENY;
}

// The words of indpoz: the records of n positions, the spare slots, and room for the last
// one's 8-byte store.
size_t zaznamy_slov(uint32_t n) {
    size_t bajty = ZAZNAM * (size_t(n) + (size_t(pasy) << castbity)) + 8;
    return (bajty + 3) / 4;
}

bool pamat(uint32_t n, uint32_t pocet) {
    size_t sitob = sizeof(uint64_t) << sitobity, pozb = 4 * zaznamy_slov(n);
    size_t kosb = 4 * (size_t(pocet) + 1);
    void *b = indblok;
    bool ok = miesto(&b, &indblokkap, sitob + pozb + kosb, 1);
    indblok = static_cast<uint8_t *>(b);
    sito = ok ? reinterpret_cast<uint64_t *>(indblok) : nullptr;
    indpoz = ok ? reinterpret_cast<uint32_t *>(indblok + sitob) : nullptr;
    indkos = ok ? reinterpret_cast<uint32_t *>(indblok + sitob + pozb) : nullptr;
    return ok;
}

// The byte of indpoz where partition c's records begin.
size_t usek_od(const uint32_t *zac, uint32_t c) {
    return ZAZNAM * (size_t(zac[c]) + size_t(c) * pasy);
}

// Whether partition c's entries, words [zac[c], zac[c + 1]), reach into its own records
// (the first few partitions, as a rule; all of them for data that is one sequence
// repeated). They never reach the records of a later partition.
bool prekryva(const uint32_t *zac, uint32_t c) {
    return 4 * size_t(zac[c + 1]) > usek_od(zac, c);
}

// Partition c's first slot.
uint8_t *usek(const uint32_t *zac, uint32_t c) {
    return reinterpret_cast<uint8_t *>(indpoz) + usek_od(zac, c);
}

// Room to set aside the records of the partitions whose entries reach into them.
bool odloz_miesto(const uint32_t *zac, uint32_t casti) {
    size_t most = 1;
    for (uint32_t c = 0; c < casti; c++)
        if (prekryva(zac, c) && zac[c + 1] - zac[c] > most) most = zac[c + 1] - zac[c];
    void *sb = indscr;
    bool ok = miesto(&sb, &indscrkap, ZAZNAM * (most + pasy) + 8, 1);
    indscr = static_cast<uint8_t *>(sb);
    return ok;
}

// The hashes of the sequences at p .. p + 3, from one read of the 8 bytes there (the
// image has room past its end). They are all taken before anything is stored: a store
// between the reads would make each read wait on it.
inline void hash4(const uint8_t *p, uint32_t h[4]) {
    uint64_t w = 0;
    for (int j = 7; j >= 0; j--) w = w << 8 | p[j];
    for (int j = 0; j < 4; j++) h[j] = rejstrik_hash(w >> (8 * j) & 0xFFFFFFFFFFull);
}

// Part t's count of the positions of each partition.
KLONY_BMI2 void spocitaj(int t) {
    uint32_t *pocet = vpase[t];
    const int cb = castbity;
    memset(pocet, 0, sizeof(uint32_t) << cb);
    uint32_t h[4];
    uint32_t i = pasod[t], po = pasod[t + 1];
    for (; i + 4 <= po; i += 4) {
        hash4(obraz + i, h);
        for (int j = 0; j < 4; j++) pocet[uint64_t(h[j]) >> (32 - cb)]++;
    }
    for (; i < po; i++) pocet[uint64_t(rejstrik_hash(kluc(obraz + i))) >> (32 - cb)]++;
}

// Part t deals its positions into its slots, in their order.
KLONY_BMI2 void rozdaj(int t) {
    uint8_t **k = kam[t];
    const int cb = castbity;
    auto daj = [&](uint32_t h, uint32_t p) {
        uint8_t *&z = k[uint64_t(h) >> (32 - cb)];
        daj_zaznam(z, h, p);
        z += ZAZNAM;
    };
    uint32_t h[4];
    uint32_t i = pasod[t], po = pasod[t + 1];
    for (; i + 4 <= po; i += 4) {
        hash4(obraz + i, h);
        for (int j = 0; j < 4; j++) daj(h[j], i + uint32_t(j));
    }
    for (; i < po; i++) daj(rejstrik_hash(kluc(obraz + i)), i);
}

// Deals the n positions into the 2^castbity partitions by the top bits of their hash,
// keeping their order; zac[c] is the record where partition c begins.
void rozdel(uint32_t n, uint32_t *zac) {
    uint32_t casti = uint32_t(1) << castbity;
    for (int t = 0; t < pasy; t++) pasod[t] = uint32_t(uint64_t(n) * uint32_t(t) / uint32_t(pasy));
    pasod[pasy] = n;
    dos_parallel(spocitaj, pasy);
    zac[0] = 0;
    for (uint32_t c = 0; c < casti; c++) {
        uint8_t *z = usek(zac, c);
        uint32_t vsetky = 0;
        for (int t = 0; t < pasy; t++) {
            kam[t][c] = z;
            z += ZAZNAM * (size_t(vpase[t][c]) + 1);
            vsetky += vpase[t][c];
        }
        zac[c + 1] = zac[c] + vsetky;
    }
    dos_parallel(rozdaj, pasy);
}

// Counts n records of partition c from rec on into their buckets (kos, from bucket prvy).
KLONY_BMI2 void spocitaj_kose(const uint8_t *rec, uint32_t n, uint32_t c, uint32_t *kos,
                              uint32_t prvy) {
    auto kos_z = [&](uint32_t s) {
        return (zaznam_hash(zaznam_slovo(rec + ZAZNAM * s), c) >> (32 - bity)) - prvy;
    };
    // Four records are read before anything is stored, as in rozdaj.
    uint32_t s = 0;
    for (; s + 4 <= n; s += 4) {
        uint32_t b[4];
        for (int j = 0; j < 4; j++) b[j] = kos_z(s + j);
        for (int j = 0; j < 4; j++) kos[b[j]]++;
    }
    for (; s < n; s++) kos[kos_z(s)]++;
}

// The entry of position p with hash h into its bucket, whose start kos[] holds and moves
// on (buckets from prvy on), and its bits into the filter. zb and d: see vloz_zaznamy.
inline void vloz_polozku(uint32_t *ent, uint64_t *filter, uint32_t *kos, uint32_t prvy, int zb,
                         int d, uint32_t h, uint32_t p) {
    uint32_t t = h >> zb;
    ent[kos[(t >> 6) - prvy]++] = t << POZBITY | p;
    filter[t >> d] |= sito_bity(h);
}

// Puts n records of partition c from rec on into their buckets, whose starts kos holds
// and moves on, and into the filter. The entry (zaznam), its bucket and its filter word
// (sito_slovo) come from one shift of the hash: its top bits are the bucket's, the 6
// below them the entry's, the bucket's top the word's.
KLONY_BMI2 void vloz_zaznamy(const uint8_t *rec, uint32_t n, uint32_t c, uint32_t *kos,
                             uint32_t prvy) {
    const int zb = POZBITY - bity, d = 6 + bity - sitobity;
    uint32_t *const ent = indpoz;
    uint64_t *const filter = sito;
    auto vloz = [&](uint32_t h, uint32_t p) { vloz_polozku(ent, filter, kos, prvy, zb, d, h, p); };
    uint32_t s = 0;
    for (; s + 4 <= n; s += 4) {
        uint64_t w[4];
        for (int j = 0; j < 4; j++) w[j] = zaznam_slovo(rec + ZAZNAM * (s + j));
        for (int j = 0; j < 4; j++) vloz(zaznam_hash(w[j], c), zaznam_poz(w[j]));
    }
    for (; s < n; s++) {
        uint64_t w = zaznam_slovo(rec + ZAZNAM * s);
        vloz(zaznam_hash(w, c), zaznam_poz(w));
    }
}

// The buckets of partition c, records [zac[c], zac[c + 1]), and their entries, by
// counting. The entries go to words [zac[c], zac[c + 1]), which may hold records of
// this partition (prekryva): those are first set aside.
void napln(const uint32_t *zac, uint32_t c) {
    uint32_t od = zac[c], po = zac[c + 1];
    const uint8_t *rec = usek(zac, c);
    if (prekryva(zac, c)) {
        memcpy(indscr, rec, ZAZNAM * (size_t(po - od) + size_t(pasy)) + 8);
        rec = indscr;
    }
    uint32_t pocet = uint32_t(1) << (bity - castbity), prvy = c * pocet;
    uint32_t *kos = indkos + prvy;
    memset(kos, 0, size_t(pocet) * 4);
    const uint8_t *r = rec;
    for (int t = 0; t < pasy; t++) {
        spocitaj_kose(r, vpase[t][c], c, kos, prvy);
        r += ZAZNAM * (size_t(vpase[t][c]) + 1);
    }
    uint32_t sum = od;
    for (uint32_t b = 0; b < pocet; b++) {
        uint32_t n = kos[b];
        kos[b] = sum;
        sum += n;
    }
    // Each bucket's start moves on as it is filled, and ends at the next one's start;
    // the shift back afterwards is cheaper than a second table.
    r = rec;
    for (int t = 0; t < pasy; t++) {
        vloz_zaznamy(r, vpase[t][c], c, kos, prvy);
        r += ZAZNAM * (size_t(vpase[t][c]) + 1);
    }
    memmove(kos + 1, kos, size_t(pocet - 1) * 4);
    kos[0] = od;
}

// A small image's buckets, counted and filled straight from its hashes: its bucket table
// stays in the caches, so dealing the positions into partitions first would only add a
// pass. The index is the one the partitions give.
KLONY_BMI2 void napln_priamo(uint32_t n) {
    const uint32_t pocet = uint32_t(1) << bity;
    const int kb = 32 - bity, zb = POZBITY - bity, d = 6 + bity - sitobity;
    uint32_t *const kos = indkos, *const ent = indpoz;
    uint64_t *const filter = sito;
    memset(kos, 0, size_t(pocet) * 4);
    uint32_t h[4], i = 0;
    for (; i + 4 <= n; i += 4) {
        hash4(obraz + i, h);
        for (int j = 0; j < 4; j++) kos[h[j] >> kb]++;
    }
    for (; i < n; i++) kos[rejstrik_hash(kluc(obraz + i)) >> kb]++;
    uint32_t sum = 0;
    for (uint32_t b = 0; b < pocet; b++) {
        uint32_t k = kos[b];
        kos[b] = sum;
        sum += k;
    }
    for (i = 0; i + 4 <= n; i += 4) {
        hash4(obraz + i, h);
        for (int j = 0; j < 4; j++) vloz_polozku(ent, filter, kos, 0, zb, d, h[j], i + uint32_t(j));
    }
    for (; i < n; i++) vloz_polozku(ent, filter, kos, 0, zb, d, rejstrik_hash(kluc(obraz + i)), i);
    memmove(kos + 1, kos, size_t(pocet - 1) * 4);
    kos[0] = 0;
}

// Part t's share of the partitions filled side by side.
void napln_vlnu(int t) {
    for (uint32_t c = vlnaod + uint32_t(t); c < vlnapo; c += uint32_t(vlnakusy)) napln(vzac, c);
}

// Fills every partition. Partitions whose entries all lie below the first record of
// the first of them are filled side by side: they write none of each other's records.
// Partitions take ever more room as entries than the ones before them took as records,
// so such a run grows by about half each time.
void napln_vsetky(const uint32_t *zac) {
    uint32_t casti = uint32_t(1) << castbity;
    vzac = zac;
    for (uint32_t c = 0; c < casti;) {
        size_t dno = usek_od(zac, c);
        uint32_t b = c + 1;
        while (b < casti && 4 * size_t(zac[b + 1]) <= dno) b++;
        vlnaod = c;
        vlnapo = b;
        vlnakusy = int(std::min<uint32_t>(b - c, uint32_t(pasy)));
        dos_parallel(napln_vlnu, vlnakusy);
        c = b;
    }
}

} // namespace

int pasy_najviac() {
    return std::min(PASMAX, rejstrikpasy > 0 ? rejstrikpasy : dos_cpus());
}

bool obraz_miesto(uint32_t len) {
    void *buf = obraz;
    bool ok = miesto(&buf, &obrazkap, size_t(len) + 8, 1);
    obraz = static_cast<uint8_t *>(buf);
    return ok;
}

bool rejstrik_stavaj() {
    if (obrazlen > REJSTRIKMAX) return false;
    uint32_t n = obrazlen >= KLUC ? obrazlen - (KLUC - 1) : 0;
    pozbity = n > 1 ? std::bit_width(n - 1) : 1;
    // A record keeps the hash's bits but the top pozbity - 16: the partitions' bits
    // must cover them.
    int skryte = pozbity + 32 > ZAZNAMBITY ? pozbity + 32 - ZAZNAMBITY : 0;
    bity = std::max(vyberbity(n), skryte);
    int cb = 0; // partitions of 4096 positions at least, up to 2^CASTBITY of them
    while (cb < CASTBITY && cb < bity && (n >> (cb + 1)) >= 4096) cb++;
    cb = std::max(cb, skryte);
    castbity = cb;
    pasy = vyberpasy(n);
    uint32_t pocet = uint32_t(1) << bity;
    sitobity = bity - 2 > cb ? bity - 2 : cb;
    if (!pamat(n, pocet)) return false;
    memset(sito, 0, sizeof(uint64_t) << sitobity);
    if (pasy == 1 && n <= PRIAMO_MAX && rejstrikpriamo) {
        napln_priamo(n);
    } else {
        uint32_t zac[(1u << CASTBITY) + 1];
        rozdel(n, zac);
        if (!odloz_miesto(zac, uint32_t(1) << cb)) return false;
        napln_vsetky(zac);
    }
    indkos[pocet] = n;
    mambeh = false;
    return true;
}

namespace {

// The look-up in progress, for rejstrik_dalej: the sequence, the last entry given, the
// end of the entries it may go on to, the upper bound, whether the bucket is walked
// (not sorted), and the large bucket it walks (NIKDE: a small one) with the entries of
// other sequences walked over so far.
uint64_t hk = 0;
uint32_t hs = 0, hen = 0, hhi = 0, hznak = 0;
bool hkrokom = false;
uint32_t hkos = NIKDE, hpreskok = 0;

// The entries of sequence k in the sorted bucket [st, en): first the stretch of k (a
// bucket of one sequence is all of it), then the first position from lo by position.
uint32_t vbehu(uint32_t st, uint32_t en, uint64_t k, uint32_t lo) {
    auto kl = [](uint32_t e) { return kluc(obraz + (e & POZICIA)); };
    const uint32_t *a = indpoz + st, *z = indpoz + en;
    if (mambeh && bk == k) {
        a = indpoz + ba;
        z = indpoz + bz;
    } else if (kl(*a) != k || kl(z[-1]) != k) {
        a = std::partition_point(a, z, [&](uint32_t e) { return kl(e) < k; });
        z = std::partition_point(a, z, [&](uint32_t e) { return kl(e) == k; });
    }
    mambeh = true;
    bk = k;
    ba = uint32_t(a - indpoz);
    bz = uint32_t(z - indpoz);
    hen = bz;
    const uint32_t *s =
        lo == 0 ? a : std::partition_point(a, z, [&](uint32_t e) { return (e & POZICIA) < lo; });
    hs = uint32_t(s - indpoz);
    if (s == z || (*s & POZICIA) > hhi) {
        hs = hen;
        return NIKDE;
    }
    return *s & POZICIA;
}

// Walks the entries from s on to the first of the sequence (up to the bound). In a
// large bucket that mixes sequences, the walk gives way to the bucket sorted.
uint32_t skenuj(uint32_t s) {
    for (; s < hen; s++) {
        if (s + SKEN_VPRED < hen) __builtin_prefetch(obraz + (indpoz[s + SKEN_VPRED] & POZICIA));
        uint32_t e = indpoz[s], p = e & POZICIA;
        if (p > hhi) break;
        if ((e & ~POZICIA) == hznak && kluc(obraz + p) == hk) {
            hs = s;
            return p;
        }
        if (hkos != NIKDE && ++hpreskok == PRESKOKMAX) {
            uint32_t b = hkos;
            zorad(b);
            hkrokom = false;
            hkos = NIKDE;
            return vbehu(zaciatok(b), zaciatok(b + 1), hk, p);
        }
    }
    hs = hen;
    return NIKDE;
}

} // namespace

uint32_t rejstrik_najdi(uint64_t k, uint32_t lo, uint32_t hi) {
    hs = hen = 0;
    if (lo > hi) return NIKDE;
    uint32_t h = rejstrik_hash(k);
    uint32_t b = h >> (32 - bity);
    uint32_t st = zaciatok(b), en = zaciatok(b + 1);
    hk = k;
    hhi = hi;
    hen = en;
    hznak = zaznam(h, 0);
    hpreskok = 0;
    bool maly = en - st <= MALY;
    hkrokom = maly || !(indkos[b] & ZORADENY);
    if (!hkrokom) return vbehu(st, en, k, lo);
    hkos = maly ? NIKDE : b;
    const uint32_t *od = std::partition_point(indpoz + st, indpoz + en,
                                              [&](uint32_t e) { return (e & POZICIA) < lo; });
    return skenuj(uint32_t(od - indpoz));
}

int rejstrik_je(uint64_t k) {
    uint32_t h = rejstrik_hash(k);
    uint32_t b = h >> (32 - bity);
    const uint32_t *st = indpoz + zaciatok(b), *en = indpoz + zaciatok(b + 1);
    auto kl = [](uint32_t e) { return kluc(obraz + (e & POZICIA)); };
    if (indkos[b] & ZORADENY) {
        const uint32_t *a = std::partition_point(st, en, [&](uint32_t e) { return kl(e) < k; });
        return a < en && kl(*a) == k;
    }
    uint32_t znak = zaznam(h, 0), preskok = 0;
    bool maly = en - st <= MALY;
    for (const uint32_t *e = st; e < en; e++) {
        if ((*e & ~POZICIA) == znak && kl(*e) == k) return 1;
        if (!maly && ++preskok == PRESKOKMAX) return -1; // rejstrik_najdi sorts it
    }
    return 0;
}

uint32_t rejstrik_dalej() {
    if (hs >= hen) return NIKDE;
    if (hkrokom) return skenuj(hs + 1);
    hs++;
    if (hs >= hen || (indpoz[hs] & POZICIA) > hhi) {
        hs = hen;
        return NIKDE;
    }
    return indpoz[hs] & POZICIA;
}

void rejstrik_priprav(uint64_t k, int krok) {
    uint32_t b = rejstrik_hash(k) >> (32 - bity);
    if (krok == 1)
        __builtin_prefetch(indkos + b);
    else
        __builtin_prefetch(indpoz + zaciatok(b));
}

void rejstrik_uvolni() {
    dos_free(obraz);
    dos_free(indblok);
    dos_free(indscr);
    obraz = nullptr;
    indblok = nullptr;
    indpoz = indkos = nullptr;
    indscr = nullptr;
    sito = nullptr;
    obrazkap = indblokkap = indscrkap = 0;
    obrazlen = 0;
}
