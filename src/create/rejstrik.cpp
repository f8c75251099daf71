// The image of the old file and the build of the index of its 5-byte sequences (the
// look-ups are in rejstrik_hladaj.cpp).
//
// The index holds every position 0 .. obraz.len - 5 once, grouped by a hash of the 5
// bytes there into buckets, each bucket a stretch of rej.indpoz. An entry is the position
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

#include "create/rejstrik.h"
#include "create/rejstrik_vnutro.h"
#include "diffile/ladenie.h"
#include "dos/dos.h"
#include KAVLOR_KLONY

Obraz obraz;
Sito sito;
Rejstrik rej;
bool rejstrik_zdielany = false;

namespace {

constexpr int ZAZNAM = 6;                 // bytes of a dealt record
constexpr uint32_t PAS_MIN = 1u << 20;    // positions a part is given at least
constexpr uint32_t PRIAMO_MAX = 1u << 18; // positions of an image whose buckets stay in cache
static_assert(PASMAX <= DOS_PARTS_MAX);
constexpr int ZAZNAMBITY = 8 * ZAZNAM;
static_assert(std::bit_width(REJSTRIKMAX - 1) + 32 - ZAZNAMBITY <= CASTBITY);

// rej.indpoz holds first the positions dealt into partitions, a record of ZAZNAM bytes
// each, then in its first words the entries, bucket by bucket: a partition's entries
// take the place of records already read (see napln). Partition c's records start at
// slot zac[c] + c * pasy: those of part 0, a spare slot, those of part 1, a spare slot,
// and so on. A record is stored as one 8-byte word whose last 2 bytes fall on a slot
// that its own part writes later, or on its spare slot.
// The filter, rej.indpoz and rej.indkos, one after the other in one block: one allocation, so
// that its pages are faulted in once and no second mapping waits behind those faults.
uint8_t *indblok = nullptr;
size_t indblokkap = 0;
size_t indblokdrz = 0; // bytes of it the index uses now
// rej.indpoz in a block of its own, when the three would not fit in memory together: the
// filter and the buckets' starts, read at every look-up, then stay in memory, and only
// the entries go to a temporary file.
uint8_t *pozblok = nullptr;
size_t pozblokkap = 0;
uint8_t *indscr = nullptr; // the records of a partition whose entries would overwrite them
size_t indscrkap = 0;
int castbity = 0;                       // 2^castbity partitions
int pozbity = 0;                        // bits of the position in a dealt record; the hash above it
int pasy = 1;                           // parts of the build
uint32_t pasod[PASMAX + 1];             // part t deals positions pasod[t] .. pasod[t + 1]
uint32_t vpase[PASMAX][1u << CASTBITY]; // records part t deals into each partition
uint8_t *kam[PASMAX][1u << CASTBITY];   // the next slot of part t in each partition
const uint32_t *vzac = nullptr;         // the partitions' starts, for the parts
uint32_t vlnaod = 0, vlnapo = 0;        // the partitions filled side by side
int vlnakusy = 1;                       // by this many parts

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
} // namespace

bool miesto(void **buf, size_t *kap, size_t n, size_t size) {
    if (*kap >= n) return true;
    dos_free(*buf);
    *buf = dos_allocvelky(n * size);
    *kap = *buf ? n : 0;
    return *buf != nullptr;
}

namespace {

// Buckets for n positions: about one for every two, so that most hold a single
// sequence and the bucket table stays small beside the positions.
int vyberbity(uint32_t n) {
    if (ladenie.rejstrikbity > 0) return ladenie.rejstrikbity;
    int b = 4;
    while (b < 24 && (uint64_t(1) << b) * 2 < n) b++;
    return b;
}

// Parts for n positions: one for PAS_MIN at least, no more than the processors.
} // namespace

int vyberpasy(uint32_t n) {
    if (ladenie.rejstrikpasy > 0) return pasy_najviac();
    return int(std::clamp<uint32_t>(n / PAS_MIN, 1, uint32_t(pasy_najviac())));
}

namespace {

// The words of rej.indpoz: the records of n positions, the spare slots, and room for the last
// one's 8-byte store.
size_t zaznamy_slov(uint32_t n) {
    size_t bajty = ZAZNAM * (size_t(n) + (size_t(pasy) << castbity)) + 8;
    return (bajty + 3) / 4;
}

} // namespace

bool pamat(size_t slov, uint32_t pocet, bool zvlast) {
    size_t sitob = sizeof(uint64_t) << sito.bity, pozb = 4 * slov;
    size_t kosb = 4 * (size_t(pocet) + 1);
    size_t s4b = rej.sito4bity > 0 ? sizeof(uint64_t) << rej.sito4bity : 0;
    if (!zvlast) {
        dos_free(pozblok);
        pozblok = nullptr;
        pozblokkap = 0;
    }
    void *b = indblok, *pb = pozblok;
    indblokdrz = sitob + s4b + kosb + (zvlast ? 0 : pozb);
    bool ok = miesto(&b, &indblokkap, indblokdrz, 1);
    indblok = static_cast<uint8_t *>(b);
    ok = ok && (!zvlast || miesto(&pb, &pozblokkap, pozb, 1));
    pozblok = static_cast<uint8_t *>(pb);
    // The filter, the filter of the entries' keys, then the entries (unless apart) and the
    // starts.
    uint8_t *zp = zvlast ? pozblok : indblok + sitob + s4b;
    uint8_t *zk = zvlast ? indblok + sitob + s4b : zp + pozb;
    sito.slova = ok ? reinterpret_cast<uint64_t *>(indblok) : nullptr;
    rej.sito4 = ok && s4b ? reinterpret_cast<uint64_t *>(indblok + sitob) : nullptr;
    rej.indpoz = ok ? reinterpret_cast<uint32_t *>(zp) : nullptr;
    rej.indkos = ok ? reinterpret_cast<uint32_t *>(zk) : nullptr;
    return ok;
}

void pamat_odlahci() {
    if (indblokkap - indblokdrz > indblokdrz / 4) dos_uvolnikoniec(indblok, indblokdrz, indblokkap);
}

bool pamat_zvlast(size_t slov, uint32_t pocet, size_t navyse) {
    size_t vsetko = (sizeof(uint64_t) << sito.bity) + 4 * slov + 4 * (size_t(pocet) + 1) + navyse;
    // What is held now goes back first, unless it lies in a file.
    size_t drzane =
        (dos_vsubore(indblok) ? 0 : indblokkap) + (dos_vsubore(pozblok) ? 0 : pozblokkap);
    return vsetko > dos_volnapamat() + drzane;
}

namespace {

// The byte of rej.indpoz where partition c's records begin.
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
    return reinterpret_cast<uint8_t *>(rej.indpoz) + usek_od(zac, c);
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

// Part t's count of the positions of each partition.
KLONY_BMI2 void spocitaj(int t) {
    uint32_t *pocet = vpase[t];
    const int cb = castbity;
    memset(pocet, 0, sizeof(uint32_t) << cb);
    uint32_t h[4];
    uint32_t i = pasod[t], po = pasod[t + 1];
    for (; i + 4 <= po; i += 4) {
        hash4(obraz.data + i, h);
        for (int j = 0; j < 4; j++) pocet[uint64_t(h[j]) >> (32 - cb)]++;
    }
    for (; i < po; i++) pocet[uint64_t(rejstrik_hash(kluc(obraz.data + i))) >> (32 - cb)]++;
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
        hash4(obraz.data + i, h);
        for (int j = 0; j < 4; j++) daj(h[j], i + uint32_t(j));
    }
    for (; i < po; i++) daj(rejstrik_hash(kluc(obraz.data + i)), i);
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
        return (zaznam_hash(zaznam_slovo(rec + ZAZNAM * s), c) >> (32 - rej.bity)) - prvy;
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
    const int zb = POZBITY - rej.bity, d = 6 + rej.bity - sito.bity;
    uint32_t *const ent = rej.indpoz;
    uint64_t *const filter = sito.slova;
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
    uint32_t pocet = uint32_t(1) << (rej.bity - castbity), prvy = c * pocet;
    uint32_t *kos = rej.indkos + prvy;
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
    const uint32_t pocet = uint32_t(1) << rej.bity;
    const int kb = 32 - rej.bity, zb = POZBITY - rej.bity, d = 6 + rej.bity - sito.bity;
    uint32_t *const kos = rej.indkos, *const ent = rej.indpoz;
    uint64_t *const filter = sito.slova;
    memset(kos, 0, size_t(pocet) * 4);
    uint32_t h[4], i = 0;
    for (; i + 4 <= n; i += 4) {
        hash4(obraz.data + i, h);
        for (int j = 0; j < 4; j++) kos[h[j] >> kb]++;
    }
    for (; i < n; i++) kos[rejstrik_hash(kluc(obraz.data + i)) >> kb]++;
    uint32_t sum = 0;
    for (uint32_t b = 0; b < pocet; b++) {
        uint32_t k = kos[b];
        kos[b] = sum;
        sum += k;
    }
    for (i = 0; i + 4 <= n; i += 4) {
        hash4(obraz.data + i, h);
        for (int j = 0; j < 4; j++) vloz_polozku(ent, filter, kos, 0, zb, d, h[j], i + uint32_t(j));
    }
    for (; i < n; i++)
        vloz_polozku(ent, filter, kos, 0, zb, d, rejstrik_hash(kluc(obraz.data + i)), i);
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

bool rejstrik_daleko() {
    return rej.daleko;
}

int pasy_najviac() {
    return std::min(PASMAX, ladenie.rejstrikpasy > 0 ? ladenie.rejstrikpasy : dos_cpus());
}

bool obraz_miesto(uint32_t len) {
    void *buf = obraz.data;
    bool ok = miesto(&buf, &obraz.kap, size_t(len) + 8, 1);
    obraz.data = static_cast<uint8_t *>(buf);
    return ok;
}

bool rejstrik_stavaj() {
    uint32_t n = obraz.len >= KLUC ? obraz.len - (KLUC - 1) : 0;
    uint32_t od = ladenie.rejstrikskupiny >= 0 ? uint32_t(ladenie.rejstrikskupiny) : SKUPINY_OD;
    // Each way of building keeps its own work buffers for the next file; those of the other
    // way go back, so that a tree of files of both sizes never holds both.
    if (n > od || obraz.len > REJSTRIKMAX) {
        dos_free(indscr);
        indscr = nullptr;
        indscrkap = 0;
        return rejstrik_skupiny(n);
    }
    rejstrik_skupiny_uvolni();
    rej.parne = 0;
    rej.sito4bity = 0;
    rej.daleko = ladenie.rejstrikdaleko == 1;
    rej.pozbity = POZBITY;
    rej.pozicia = (1u << POZBITY) - 1;
    pozbity = n > 1 ? std::bit_width(n - 1) : 1;
    // A record keeps the hash's bits but the top pozbity - 16: the partitions' bits
    // must cover them.
    int skryte = pozbity + 32 > ZAZNAMBITY ? pozbity + 32 - ZAZNAMBITY : 0;
    rej.bity = std::max(vyberbity(n), skryte);
    int cb = 0; // partitions of 4096 positions at least, up to 2^CASTBITY of them
    while (cb < CASTBITY && cb < rej.bity && (n >> (cb + 1)) >= 4096) cb++;
    cb = std::max(cb, skryte);
    castbity = cb;
    pasy = vyberpasy(n);
    uint32_t pocet = uint32_t(1) << rej.bity;
    sito.bity = rej.bity - 2 > cb ? rej.bity - 2 : cb;
    if (!pamat(zaznamy_slov(n), pocet, false)) return false;
    memset(sito.slova, 0, sizeof(uint64_t) << sito.bity);
    if (pasy == 1 && n <= PRIAMO_MAX && ladenie.rejstrikpriamo) {
        napln_priamo(n);
    } else {
        uint32_t zac[(1u << CASTBITY) + 1];
        rozdel(n, zac);
        if (!odloz_miesto(zac, uint32_t(1) << cb)) return false;
        napln_vsetky(zac);
    }
    rej.indkos[pocet] = n;
    rej.stavba++;
    // The entries take 4 of the records' ZAZNAM bytes a position: the rest of their room
    // goes back until the next build.
    size_t zac = size_t(reinterpret_cast<uint8_t *>(rej.indpoz) - indblok);
    dos_uvolnicast(indblok, zac + 4 * size_t(n),
                   size_t(reinterpret_cast<uint8_t *>(rej.indkos) - indblok));
    return true;
}

void rejstrik_uvolni() {
    dos_free(obraz.data);
    dos_free(indblok);
    dos_free(pozblok);
    dos_free(indscr);
    rejstrik_skupiny_uvolni();
    rejstrik_cisla_uvolni();
    obraz = Obraz{};
    sito = Sito{};
    indblok = pozblok = nullptr;
    indblokdrz = 0;
    rej.indpoz = rej.indkos = nullptr;
    rej.sito4 = nullptr;
    indscr = nullptr;
    indblokkap = pozblokkap = indscrkap = 0;
}
