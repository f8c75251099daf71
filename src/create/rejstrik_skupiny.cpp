// The index of a large image built by groups: see rejstrik.h for its layout and
// rejstrik.cpp for the build through the dealt records of a smaller one.
#include <algorithm>
#include <bit>
#include <cstring>

#include "create/rejstrik.h"
#include "create/rejstrik_vnutro.h"
#include "diffile/ladenie.h"
#include "dos/dos.h"
#include KAVLOR_KLONY

namespace {

int pasy = 1;                           // parts of the build
uint32_t vpase[PASMAX][1u << CASTBITY]; // records part t deals into each partition

// ---- The index built by groups --------------------------------------------------------
//
// A large image is indexed without a record of every position at once. In a first round
// the hash of every entry's position is dealt, 4 bytes each, into the partitions, all at
// once and in the place of the entries themselves (which are not written yet), and each
// partition, whose buckets and filter words stay in the caches, counts its hashes into
// its buckets and sets their bits in the filter. In a second round, once the buckets'
// starts are summed, the positions are dealt a stretch at a time into the partitions (a
// record of 8 bytes: the hash and the position), and each partition puts the entries of
// its records in. The stretches go in increasing order and
// the parts deal increasing stretches of them, so every bucket is filled in increasing
// order of position: the index is the one the dealt records of the whole image give. The
// entries carry as many position bits as the image needs and hash bits above them. An
// index in memory takes one round instead (see below), and the two rounds are left to an
// index on disk and to data of few sequences.
//
// Above PARNE_OD positions only the even positions are indexed, filed by the hash of
// their 4 bytes, and an entry holds the position halved: half the entries, and one more
// hash bit in each. The filter still has the bits of the 5 bytes at every position: those
// hashes are dealt in a round of their own before the first, as many at a time as the
// entries' words hold, by the filter's own partitions, which are the index's partitions
// of the filter words.

constexpr int SKUPINY_BITY_MAX = 27;  // 2^27 buckets at most (512 MiB of starts)
constexpr uint32_t KUS = 1u << 22;    // positions dealt at a time, at most (32 MiB of records)
constexpr uint32_t KUSMIN = 1u << 20; // and at least
uint64_t *kusrec = nullptr;           // the records of the stretch, partition by partition
size_t kusreckap = 0;
uint32_t kuspas[PASMAX + 1];              // part t deals positions kuspas[t] .. kuspas[t + 1]
uint64_t *kuskam[PASMAX][1u << CASTBITY]; // the next slot of part t in each partition
int kuscb = 0;                            // 2^kuscb partitions
uint32_t *hkam[PASMAX][1u << CASTBITY];   // first round: part t's next hash slot in each
uint32_t kusod = 0, kuspo = 0;            // second round: the partitions that take records

// Room for n records in kusrec (grow-only); false: none.
bool kusrec_miesto(size_t n) {
    void *rb = kusrec;
    bool ok = miesto(&rb, &kusreckap, n, sizeof(uint64_t));
    kusrec = static_cast<uint64_t *>(rb);
    return ok;
}

// ---- An index in a temporary file -------------------------------------------------------
//
// When the index does not fit in memory, its entries go to a temporary file and the rest
// stays in memory: the filter (larger, see sito_daleko), the buckets' starts and the
// records. The first round's hashes are then dealt a stretch at a time through the
// records' block, not through the entries' words, and the second round fills the
// partitions a range at a time, each range of entries half of what the system's cache
// can hold (ladenie.rejstrikpasmo sets it for tests): each stretch of positions then
// writes into pages the cache holds, and every page of the index is written once, not
// once per stretch. Each range hashes the whole image again and deals only its records.
constexpr uint32_t PASMO_MIN = 1u << 20; // entries of a range at least (4 MiB)
constexpr int SITO_DALEKO = 3;           // bits more of the filter of an index in a file, at most
uint32_t *hashe_kam = nullptr;           // where the first round deals its hashes

// Part t deals its positions into its own stretch of kusrec, partition by partition:
// counted first, then put in their places.
KLONY_BMI2 void kus_rozdaj(int t) {
    uint32_t *pocet = vpase[t];
    uint64_t **k = kuskam[t];
    const int cb = kuscb;
    const uint32_t casti = 1u << cb, od = kuspas[t], po = kuspas[t + 1];
    const uint32_t c0 = kusod, cn = kuspo - kusod;
    auto moja = [&](uint32_t g) { return uint32_t(uint64_t(g) >> (32 - cb)) - c0 < cn; };
    memset(pocet, 0, sizeof(uint32_t) << cb);
    uint32_t h[4], i = od;
    for (; i + 4 <= po; i += 4) {
        hash4(obraz.data + i, h);
        for (int j = 0; j < 4; j++)
            if (moja(h[j])) pocet[uint64_t(h[j]) >> (32 - cb)]++;
    }
    for (; i < po; i++) {
        uint32_t g = rejstrik_hash(kluc(obraz.data + i));
        if (moja(g)) pocet[uint64_t(g) >> (32 - cb)]++;
    }
    uint64_t *z = kusrec + (od - kuspas[0]);
    for (uint32_t c = 0; c < casti; c++) {
        k[c] = z;
        z += pocet[c];
    }
    for (i = od; i + 4 <= po; i += 4) {
        hash4(obraz.data + i, h);
        for (int j = 0; j < 4; j++)
            if (moja(h[j]))
                *k[uint64_t(h[j]) >> (32 - cb)]++ = uint64_t(h[j]) << 32 | (i + uint32_t(j));
    }
    for (; i < po; i++) {
        uint32_t g = rejstrik_hash(kluc(obraz.data + i));
        if (moja(g)) *k[uint64_t(g) >> (32 - cb)]++ = uint64_t(g) << 32 | i;
    }
}

// Part t of an index of even positions: its even positions' records by their 4-byte hash.
// Its stretch starts at an even position.
KLONY_BMI2 void kus_rozdaj_parne(int t) {
    uint32_t *pocet = vpase[t];
    uint64_t **k = kuskam[t];
    const int cb = kuscb;
    const uint32_t casti = 1u << cb, od = kuspas[t], po = kuspas[t + 1];
    const uint32_t c0 = kusod, cn = kuspo - kusod;
    auto moja = [&](uint32_t g) { return uint32_t(uint64_t(g) >> (32 - cb)) - c0 < cn; };
    memset(pocet, 0, sizeof(uint32_t) << cb);
    auto hash = [](uint32_t i) { return rejstrik_hash(kluc4(obraz.data + i)); };
    for (uint32_t i = od; i < po; i += 2) {
        uint32_t e = hash(i);
        if (moja(e)) pocet[uint64_t(e) >> (32 - cb)]++;
    }
    uint64_t *z = kusrec + (od - kuspas[0]) / 2;
    for (uint32_t c = 0; c < casti; c++) {
        k[c] = z;
        z += pocet[c];
    }
    for (uint32_t i = od; i < po; i += 2) {
        uint32_t e = hash(i);
        if (moja(e)) *k[uint64_t(e) >> (32 - cb)]++ = uint64_t(e) << 32 | i;
    }
}

// Part t's share of the partitions: their records, part by part, put in.
KLONY_BMI2 void kus_spracuj(int t) {
    const int kb = 32 - rej.bity, d = rej.parne;
    uint32_t *const kos = rej.indkos, *const ent = rej.indpoz;
    for (uint32_t c = kusod + uint32_t(t); c < kuspo; c += uint32_t(pasy))
        for (int u = 0; u < pasy; u++)
            for (const uint64_t *z = kuskam[u][c], *r = z - vpase[u][c]; r < z; r++) {
                uint32_t h = uint32_t(*r >> 32);
                ent[kos[h >> kb]++] = zaznam(h, uint32_t(*r) >> d);
            }
}

// The parts' stretches of positions [od, po): each starts at an even position.
void rozdel_pasy(uint32_t od, uint32_t po) {
    for (int t = 0; t <= pasy; t++)
        kuspas[t] = od + (uint32_t(uint64_t(po - od) * uint32_t(t) / uint32_t(pasy)) & ~1u);
    kuspas[pasy] = po;
}

// Deals positions [od, po) into the partitions and lets each put its records in.
void kus(uint32_t od, uint32_t po) {
    rozdel_pasy(od, po);
    dos_parallel(rej.parne ? kus_rozdaj_parne : kus_rozdaj, pasy);
    dos_parallel(kus_spracuj, pasy);
}

// ---- The first round: the buckets' counts ---------------------------------------------

bool hashe_rozdavaj = false;            // false: the parts count their hashes; true: deal them
bool hashe_sita = false;                // the filter's hashes of an index of even positions, alone
bool hashe_polohy = false;              // the positions are dealt instead of their hashes
uint32_t castzac[(1u << CASTBITY) + 1]; // the entries' word where each partition begins

// Part t's hashes of its stretch: of each position's 5 bytes (the filter's, and the
// entries' of an index of every position), or of each even position's 4 (the entries' of
// an index of even positions). Counted for each partition, or dealt into its slots of
// the partitions.
KLONY_BMI2 void hashe(int t) {
    uint32_t *pocet = vpase[t], **k = hkam[t];
    const int cb = kuscb;
    const bool rozdaj = hashe_rozdavaj;
    if (!rozdaj) memset(pocet, 0, sizeof(uint32_t) << cb);
    const bool polohy = hashe_polohy;
    auto daj = [&](uint32_t h, uint32_t p) {
        uint64_t c = uint64_t(h) >> (32 - cb);
        if (rozdaj)
            *k[c]++ = polohy ? p : h;
        else
            pocet[c]++;
    };
    uint32_t i = kuspas[t], po = kuspas[t + 1];
    if (rej.parne && !hashe_sita) {
        for (; i < po; i += 2) daj(rejstrik_hash(kluc4(obraz.data + i)), i);
        return;
    }
    uint32_t h[4];
    for (; i + 4 <= po; i += 4) {
        hash4(obraz.data + i, h);
        for (int j = 0; j < 4; j++) daj(h[j], i + uint32_t(j));
    }
    for (; i < po; i++) daj(rejstrik_hash(kluc(obraz.data + i)), i);
}

// Part t's share of the partitions takes their hashes: the entries' are counted into their
// buckets, the filter's set their bits. Partition c's hashes are those from the first
// part's slots to the end of the last part's.
KLONY_BMI2 void hashe_kose(int t) {
    const int kb = 32 - rej.bity, sb = 32 - sito.bity;
    const bool kose = !hashe_sita, sita = !rej.parne || hashe_sita;
    uint32_t *const kos = rej.indkos;
    uint64_t *const filter = sito.slova, *const filter4 = kose ? rej.sito4 : nullptr;
    const int s4b = 32 - rej.sito4bity;
    for (uint32_t c = uint32_t(t); c < (1u << kuscb); c += uint32_t(pasy))
        for (const uint32_t *r = hkam[0][c] - vpase[0][c], *z = hkam[pasy - 1][c]; r < z; r++) {
            uint32_t h = *r;
            if (kose) kos[h >> kb]++;
            if (sita) filter[uint64_t(h) >> sb] |= sito_bity(h);
            if (filter4) filter4[uint64_t(h) >> s4b] |= sito_bity(h);
        }
}

// The parts count the hashes of their stretches for each partition; hkam and castzac
// are set to the partitions' slots for them, from hashe_kam on.
void hashe_spocitaj() {
    hashe_rozdavaj = false;
    dos_parallel(hashe, pasy);
    uint32_t *z = hashe_kam;
    for (uint32_t c = 0; c < (1u << kuscb); c++) {
        castzac[c] = uint32_t(z - hashe_kam);
        for (int t = 0; t < pasy; t++) {
            hkam[t][c] = z;
            z += vpase[t][c];
        }
    }
    castzac[1u << kuscb] = uint32_t(z - hashe_kam);
}

// The hashes of positions [od, po) dealt into the partitions through hashe_kam (one word
// for each hash), and taken there by the partitions.
void hashe_kus(uint32_t od, uint32_t po) {
    rozdel_pasy(od, po);
    hashe_spocitaj();
    hashe_rozdavaj = true;
    hashe_polohy = false;
    dos_parallel(hashe, pasy);
    dos_parallel(hashe_kose, pasy);
}

// Positions [0, n) a stretch of `naraz` at a time (even: every stretch starts at an even
// position), dealt through hashe_kus.
void hashe_vsetky(uint32_t n, uint32_t naraz) {
    for (uint32_t od = 0; od < n; od += std::min(naraz, n - od))
        hashe_kus(od, od + std::min(naraz, n - od));
}

// The first round: the filter of the n positions with 5 bytes, and every bucket's count
// into rej.indkos (the entries' hashes of the m positions dealt, ne of them), through the
// entries' words; an index of even positions has fewer of them than filter hashes: those
// go a part at a time (unless sito_ma: the filter is set already). An index on disk deals
// them through the records' block (`naraz` hashes at a time) instead.
void spocitaj_kose(uint32_t n, uint32_t m, uint32_t ne, bool daleko, uint32_t naraz, bool sito_ma) {
    hashe_kam = daleko ? reinterpret_cast<uint32_t *>(kusrec) : rej.indpoz;
    if (rej.parne && !sito_ma) {
        hashe_sita = true;
        hashe_vsetky(n, daleko ? naraz : std::max(ne, 1u));
    }
    hashe_sita = false;
    hashe_vsetky(m, daleko ? naraz : std::max(m, 1u));
}

// The second round: the positions a stretch of `naraz` at a time, their records put in by
// the partitions [kusod, kuspo).
void kus_vsetky(uint32_t m, uint32_t naraz) {
    for (uint32_t od = 0; od < m; od += std::min(naraz, m - od))
        kus(od, od + std::min(naraz, m - od));
}

// The filter's bits for an index that goes to a file: up to SITO_DALEKO more (eight
// times as large), as far as the memory the machine can spare leaves room beside `ine`
// bytes the build takes and the windows' tables built after it (about 5/8 of a byte
// per old byte). A look-up the filter rules out never waits for the disk, and the
// filter rules out more for each byte it is given than the cache of the index would.
int sito_daleko(int bity, size_t ine) {
    size_t volna = dos_volnapamat(), okna = size_t(obraz.len) / 8 * 5;
    int b = bity;
    while (b < bity + SITO_DALEKO && b < 30 && ine + okna + (sizeof(uint64_t) << (b + 1)) <= volna)
        b++;
    return b;
}

// ---- An index in one round --------------------------------------------------------------
//
// An index in memory needs no second round: the positions themselves are dealt into the
// partitions, in the entries' words, and each partition reads the bytes at each of its
// positions again, counts them into its buckets (and, in an index of every position, sets
// their bits in the filter), sums its buckets' starts and puts its entries in, its
// buckets and entries in the caches, through a work stretch of its own of 8 bytes a
// position in kusrec. The reads of the image go all over it, but they are asked for ahead
// and nothing waits on them; the second round's stretches instead write each entry's
// cache line once per stretch, a miss every time. An index of even positions has its
// filter's round first (those hashes go through the entries' words too). When the parts'
// largest partitions do not fit kusrec together (data of few sequences, as a rule), the
// image takes the two rounds.

constexpr uint32_t CELY_VPRED = 48; // positions whose bytes are asked for ahead
size_t cast_od[PASMAX];             // part t's work stretch in kusrec

// Part t's share of the partitions, each built whole.
KLONY_BMI2 void cely_napln(int t) {
    const int kb = 32 - rej.bity, sb = 32 - sito.bity;
    const uint32_t na = 1u << (rej.bity - kuscb); // buckets of a partition
    uint32_t *const kos = rej.indkos, *const ent = rej.indpoz;
    uint64_t *const filter = sito.slova, *const w = kusrec + cast_od[t];
    const int d = rej.parne;
    for (uint32_t c = uint32_t(t); c < (1u << kuscb); c += uint32_t(pasy)) {
        const uint32_t od = castzac[c], po = castzac[c + 1];
        for (uint32_t j = od; j < po; j++) {
            if (j + CELY_VPRED < po) __builtin_prefetch(obraz.data + ent[j + CELY_VPRED]);
            uint32_t q = ent[j];
            if (d) {
                uint32_t h = rejstrik_hash(kluc4(obraz.data + q));
                w[j - od] = uint64_t(h) << 32 | q >> 1;
                kos[h >> kb]++;
                continue;
            }
            uint32_t h = rejstrik_hash(kluc(obraz.data + q));
            w[j - od] = uint64_t(h) << 32 | q;
            kos[h >> kb]++;
            filter[uint64_t(h) >> sb] |= sito_bity(h);
        }
        uint32_t sum = od;
        for (uint32_t *k = kos + size_t(c) * na, *e = k + na; k < e; k++) {
            uint32_t x = *k;
            *k = sum;
            sum += x;
        }
        for (const uint64_t *r = w, *z = w + (po - od); r < z; r++) {
            uint32_t h = uint32_t(*r >> 32);
            ent[kos[h >> kb]++] = zaznam(h, uint32_t(*r));
        }
    }
}

// The index of the n positions (of even ones only, by their 4 bytes, in an index of even
// positions, whose filter is then set already) in one round; false: its partitions need
// more than `most` records of work stretches together, or no memory is left for them
// (nothing is written but the parts' counts). The work buffer is sized to those
// stretches, a few hundred KiB as a rule, not to a stretch of records of the two rounds.
bool cely(uint32_t n, size_t most) {
    rozdel_pasy(0, n);
    hashe_kam = rej.indpoz;
    hashe_spocitaj();
    size_t sum = 0;
    for (int t = 0; t < pasy; t++) {
        cast_od[t] = sum;
        uint32_t naj = 0;
        for (uint32_t c = uint32_t(t); c < (1u << kuscb); c += uint32_t(pasy))
            naj = std::max(naj, castzac[c + 1] - castzac[c]);
        sum += naj;
    }
    if (sum > std::max(most, kusreckap) || !kusrec_miesto(sum)) return false;
    hashe_rozdavaj = hashe_polohy = true;
    dos_parallel(hashe, pasy);
    dos_parallel(cely_napln, pasy);
    return true;
}

// Part t's share of the filter and of the buckets' starts set to 0: a large table's fresh
// pages are faulted in by all parts at once.
void nuluj(int t) {
    size_t slov = size_t(1) << sito.bity, kosov = size_t(1) << rej.bity;
    size_t a = slov * size_t(t) / size_t(pasy), b = slov * size_t(t + 1) / size_t(pasy);
    memset(sito.slova + a, 0, (b - a) * sizeof(uint64_t));
    a = kosov * size_t(t) / size_t(pasy);
    b = kosov * size_t(t + 1) / size_t(pasy);
    memset(rej.indkos + a, 0, (b - a) * sizeof(uint32_t));
}

} // namespace

bool rejstrik_skupiny(uint32_t n) {
    int64_t parne_od = ladenie.rejstrikparne >= 0 ? ladenie.rejstrikparne : int64_t(PARNE_OD);
    rej.parne = int64_t(n) > parne_od;
    // Positions dealt (those with 4 bytes in an index of even positions) and entries.
    uint32_t m = rej.parne ? (obraz.len >= 4 ? obraz.len - 3 : 0) : n;
    uint32_t ne = rej.parne ? (m + 1) / 2 : n;
    // An index of even positions keeps every bit above the position for the marks of
    // its sorted buckets (see rejstrik_vnutro.h).
    int bw = ne > 1 ? int(std::bit_width(ne - 1)) : 1;
    rej.pozbity = rej.parne ? bw : std::max(POZBITY, bw);
    if (ladenie.rejstrikpozbity > rej.pozbity) rej.pozbity = std::min(ladenie.rejstrikpozbity, 31);
    rej.pozicia = uint32_t((uint64_t(1) << rej.pozbity) - 1);
    // Sixteen to thirty-two entries a bucket, and a filter word for thirty-two to
    // sixty-four positions: the hash bits of the entries rule out most of a bucket's
    // other keys, and the starts and the filter stay within a quarter of a byte per
    // position.
    int b = ladenie.rejstrikbity;
    if (b <= 0) {
        b = 4;
        while (b < SKUPINY_BITY_MAX && (uint64_t(1) << b) * 32 <= ne) b++;
    }
    rej.bity = std::min(b, rej.pozbity);
    sito.bity = 0;
    while (sito.bity < 28 && (uint64_t(64) << sito.bity) <= n) sito.bity++;
    uint32_t pocet = uint32_t(1) << rej.bity;
    // A sixteenth of the positions at a time, between KUSMIN and KUS: every stretch starts
    // the parts anew, and its records are the one part of the build's memory on top of
    // the index. An even count, so that every stretch starts at an even position.
    uint32_t naraz = ladenie.rejstrikkus > 0 ? uint32_t(ladenie.rejstrikkus)
                                             : std::clamp(m / 16 + 1, KUSMIN, KUS);
    naraz = std::max(2u, std::min(naraz, std::max(m, 1u)) & ~1u);
    auto kusb = [&](uint32_t k) {
        size_t rec = 8 * size_t(rej.parne ? k / 2 + 1 : k);
        return rec > 8 * kusreckap ? rec : 0;
    };
    // An index that does not fit in memory beside its records goes to a file (see
    // above). When the system's cache cannot hold that file either, the index is on disk:
    // its records are dealt KUSMIN at a time, and its memory to spare goes to the filter,
    // or in an index of even positions to the filter of the entries' keys, which saves a
    // stream for each key it rules out.
    bool zvlast = pamat_zvlast(size_t(ne) + 2, pocet, kusb(naraz));
    rej.daleko = ladenie.rejstrikdaleko >= 0 ? ladenie.rejstrikdaleko == 1
                                             : zvlast && dos_volnacache() / 2 < 4 * size_t(ne);
    if (rej.daleko && ladenie.rejstrikkus <= 0) naraz = std::max(2u, std::min(KUSMIN, naraz));
    rej.sito4bity = 0;
    if (rej.daleko) {
        size_t ine = 4 * (size_t(pocet) + 1) + kusb(naraz);
        if (rej.parne)
            rej.sito4bity = sito_daleko(std::max(sito.bity - 1, 0), ine + (size_t(8) << sito.bity));
        else
            sito.bity = sito_daleko(sito.bity, ine);
    }
    // A partition's buckets and filter words are its own.
    kuscb = std::min({CASTBITY, rej.bity, sito.bity});
    if (rej.sito4bity > 0) kuscb = std::min(kuscb, rej.sito4bity);
    pasy = vyberpasy(m);
    // The records of a stretch, for the two rounds; the one round sizes the buffer itself.
    const size_t zaznamov = rej.parne ? naraz / 2 + 1 : naraz;
    const bool jedno = !rej.daleko && ladenie.rejstrikcely;
    if ((!jedno && !kusrec_miesto(zaznamov)) || !pamat(size_t(ne) + 2, pocet, zvlast)) return false;
    pamat_odlahci();
    dos_parallel(nuluj, pasy);
    if (rej.sito4) memset(rej.sito4, 0, sizeof(uint64_t) << rej.sito4bity);
    // The filter of an index of even positions in one round first: its hashes go through
    // the entries' words before the positions do. An index on disk takes the two rounds,
    // whose first one needs no entries' words.
    const bool sito_ma = jedno && rej.parne;
    if (sito_ma) {
        hashe_kam = rej.indpoz;
        hashe_sita = true;
        hashe_vsetky(n, std::max(ne, 1u));
        hashe_sita = false;
    }
    if (!jedno || !cely(m, zaznamov)) {
        if (jedno && !kusrec_miesto(zaznamov)) return false;
        spocitaj_kose(n, m, ne, rej.daleko, naraz, sito_ma);
        uint32_t sum = 0;
        for (uint32_t k = 0; k < pocet; k++) {
            uint32_t c = rej.indkos[k];
            rej.indkos[k] = sum;
            sum += c;
        }
        uint32_t pasmo = ne;
        if (ladenie.rejstrikpasmo > 0)
            pasmo = uint32_t(std::min<int64_t>(ladenie.rejstrikpasmo, UINT32_MAX));
        else if (dos_vsubore(rej.indpoz))
            pasmo = uint32_t(std::clamp<size_t>(dos_volnacache() / 8, PASMO_MIN, UINT32_MAX));
        // Partition c's entries start at the start of its first bucket.
        const uint32_t casti = 1u << kuscb;
        const int kosov = rej.bity - kuscb;
        auto zac = [&](uint32_t c) { return c < casti ? rej.indkos[c << kosov] : ne; };
        for (uint32_t c = 0; c < casti; c = kuspo) {
            kusod = c;
            kuspo = c + 1;
            while (kuspo < casti && zac(kuspo + 1) - zac(c) <= pasmo) kuspo++;
            kus_vsetky(m, naraz);
        }
    }
    memmove(rej.indkos + 1, rej.indkos, size_t(pocet - 1) * 4);
    rej.indkos[0] = 0;
    rej.indkos[pocet] = ne;
    rej.stavba++;
    // An index in a file leaves the pages of its records to the cache of the index.
    if (rej.daleko) rejstrik_skupiny_uvolni();
    return true;
}

void rejstrik_skupiny_uvolni() {
    dos_free(kusrec);
    kusrec = nullptr;
    kusreckap = 0;
}
