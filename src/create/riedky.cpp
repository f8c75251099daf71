// The sparse index of the windows (riedky.h). Window w has a stretch of its own in one
// table of 16-bit words: its bucket starts (kosov + 1 of them), then its entries,
// bucket by bucket, each bucket in increasing order of position. An entry is 1 + the
// indexed position's number (the position divided by the stride), with hash bits above
// it that rule out most other sequences of the bucket without a look at the window. A
// window is at most 65520 bytes, so every count and number fits 16 bits. The look-ups
// of one search ask the memory for their bucket starts all at once, then for their
// entries all at once.
//
// Beside the table, one filter of every window's runs at once (vsade): the sequences of
// K' bytes at the window positions 0, S', 2S', ... (S' = S / 2, K' = L - S' + 1 up to
// 32), so that a run also holds one of those, at p + (d mod S') for the candidate of d.
// A sequence has one word of the filter, chosen by its hash alone, and in it bits of its
// own for each window it is in: the word is read once while the new buffer stays, and
// each window the scan visits tests its bits in it. Where they say the K' bytes at a
// position of the new buffer are not in this window, the look-ups they stand for are
// skipped. The words of the next positions are asked for ahead: the scan asks position
// after position. It is built only once an old file has had many backward searches.
//
// Memory: 2 bytes an entry and half a byte an entry for the bucket starts, an entry for
// every S bytes, and a byte of the filter for every 8 bytes: 0.285 bytes per old byte
// with the stride of 16, 0.44 with 8.
#include "create/riedky.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "create/rejstrik.h"
#include "diffile/ladenie.h"
#include "dos/dos.h"

namespace {

constexpr uint32_t KROK_DLHY = 16;  // the stride for runs of DLHY_OD bytes or more
constexpr uint32_t KROK_KRATKY = 8; // the stride below
constexpr uint32_t KLUC_MAX = 16;   // bytes of a hashed sequence at most
constexpr uint32_t KLUC_DLHY = 8;   // and at least, with the long stride
constexpr uint32_t DLHY_OD = KROK_DLHY + KLUC_DLHY - 1;
constexpr uint32_t KROK_MAX = 64;     // the longest stride (tests may ask for others)
constexpr uint32_t OKIEN_NA_PAS = 64; // windows a part of the build is given at least
constexpr uint32_t NA_KOS = 4;        // entries for one bucket
static_assert(RIEDKY_OD >= KROK_KRATKY + KLUC_DLHY - 1);

uint16_t *tab = nullptr; // the table
size_t tabkap = 0;       // its slots
// The filter of the runs of every window (vsade): the sequences of vkluc bytes at the
// window positions 0, vkrok, 2 * vkrok, ...
uint64_t *vsade = nullptr;
bool mamvsade = false; // built for the current old file
// Searches so far in the current old file, and after how many the filter is built: it
// costs about a twentieth of a microsecond per 8 old bytes (in parts side by side) and
// spares a few look-ups per search, and a file with few backward searches (small edits,
// about one search per 2 KiB of old file) never needs it.
uint64_t hladani = 0, vsadeod = 0;
constexpr uint32_t VSADE_OD_DIEL = 1024; // old bytes per search before it is built
size_t vsadekap = 0;                     // its words
uint32_t vsadeslov = 0;                  // words of it in use
uint32_t vkrok = 0, vkluc = 0;           // its stride (a divisor of S) and its sequences' bytes
// Bytes of old file per 64-bit word of the filter: 8 sequences a word with S' = 8, 16
// with S' = 4 (more false yeses, the same memory).
constexpr uint32_t VSADE_BAJTOV = 64;
constexpr uint32_t VKLUC_MAX = 32;   // bytes of its sequences at most
constexpr uint32_t VSADE_VPRED = 32; // positions after a search's whose words are asked for
const uint8_t *data = nullptr;
uint32_t len = 0, velbuf = 0, dlzka = 0;
uint32_t krok = 0, kbajtov = 0; // the stride S and the bytes K of a sequence
uint32_t kosov = 0;             // buckets of a window
uint32_t pozbity = 0;           // bits of an entry's position number; the hash's above them
size_t okno_slov = 0;           // words of a window's stretch
uint32_t okien = 0;
int kusy = 1;

// What the look-ups have found of the sequence at position x of the new buffer in the
// window `zname`, valid while znalost[x].stav >> 1 == peciatka. The scan asks for the same
// positions in the same window again and again (the sequences at pos .. pos + S - 1,
// then at pos + 1 .. pos + S), so each is looked up about once while both stay:
// - the sequence is in none of the window's indexed places (nikde): no search finds a
//   run through it;
// - else a search from pos od, with its bound pod, found no run through it, and the
//   first bytes that differ, over all its places, came at pos od + dpo or later (dpo
//   below dlzka, or BEZ_HRANICE: no place was compared). A later search from pos' in
//   [od, od + dpo] with its bound at most pod - od above pos' meets no other places (the
//   places it may take lie at or below that bound, and the one at 0 only when x is pos'
//   itself), and each of them differs at the same byte of the new buffer, which lies
//   inside its run: it finds nothing through x either.
// Eight bytes a position, so that the positions of a search share a cache line or two.
struct Zname {
    uint16_t stav = 0; // peciatka * 2, plus 1 for nikde
    uint16_t od = 0, dpo = 0, pod = 0;
};
constexpr uint16_t BEZ_HRANICE = 0xFFFF;
constexpr uint32_t PECIATKA_MAX = 0x7FFF;
Zname znalost[65536];
uint32_t peciatka = 1;
uint32_t zname = NIKDE;

// The filter's word of the vkluc bytes at position x of the new buffer, valid while buf
// holds the same bytes (pec >> 1 == bufpec): every window's bits of a sequence lie in the
// one word, so it is read once per buffer, and each window visited tests its own bits.
// vpredpo: the positions below it had their words asked for.
struct Vslovo {
    uint64_t slovo = 0; // the word, or its number while it is only asked for
    uint32_t h = 0;     // the hash the sequence's bits in each window come from
    uint32_t pec = 0;   // bufpec * 2, plus 1 once slovo holds the word
};
Vslovo vslova[65536];
uint32_t bufpec = 0;
uint32_t vpredpo = 0;
// What the word said in the window `zname`: vokne[x] is peciatka * 2, plus 1 when the
// sequence at x is at none of the window's places of the filter.
uint16_t vokne[65536];

inline bool nic_nove(uint32_t x, uint32_t pos, uint32_t pod) {
    const Zname &z = znalost[x];
    if (z.stav >> 1 != peciatka) return false;
    return (z.stav & 1) || (pos >= z.od && pos - z.od <= z.dpo && (x > pos || pos == z.od) &&
                            int32_t(pod) - int32_t(pos) <= int32_t(z.pod) - int32_t(z.od));
}

// The K bytes at b as two words (the second one 0 for K <= 8): equal sequences give
// equal words.
struct Kluc {
    uint64_t x = 0, y = 0;
};

inline uint64_t slovo(const uint8_t *b) {
    uint64_t w;
    memcpy(&w, b, 8);
    return w;
}

inline Kluc citaj(const uint8_t *b) {
    Kluc k;
    if (kbajtov >= 8) {
        k.x = slovo(b);
        if (kbajtov > 8) k.y = slovo(b + kbajtov - 8);
    } else
        for (uint32_t i = 0; i < kbajtov; i++) k.x |= uint64_t(b[i]) << (8 * i);
    return k;
}

inline uint64_t hash64(Kluc k) {
    return k.x * 0x9E3779B97F4A7C15ull ^ k.y * 0xC2B2AE3D27D4EB4Full;
}

inline uint32_t hash(Kluc k) {
    return uint32_t(hash64(k) >> 32);
}

// The filter's word for the vkluc bytes at b, and the hash their bits in each window
// come from.
struct Vsade {
    uint32_t slovo;
    uint32_t h;
};

inline Vsade vsade_kde(const uint8_t *b) {
    static constexpr uint64_t NASOB[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full,
                                          0x165667B19E3779F9ull, 0xD6E8FEB86659FD93ull};
    uint64_t m = 0;
    if (vkluc >= 8)
        for (uint32_t i = 0; 8 * i < vkluc; i++)
            m ^= slovo(b + std::min(8 * i, vkluc - 8)) * NASOB[i];
    else {
        for (uint32_t i = 0; i < vkluc; i++) m |= uint64_t(b[i]) << (8 * i);
        m *= NASOB[0];
    }
    m ^= m >> 31;
    m *= 0xBF58476D1CE4E5B9ull;
    m ^= m >> 29;
    return Vsade{uint32_t(((m >> 32) * vsadeslov) >> 32), uint32_t(m)};
}

// The four bits of the sequence of hash h in window w.
inline uint64_t vsade_bity(uint32_t h, uint32_t w) {
    uint64_t u = (uint64_t(h) << 32 | w) * 0x9E3779B97F4A7C15ull;
    u ^= u >> 32;
    u *= 0xD6E8FEB86659FD93ull;
    return 1ull << (u >> 58) | 1ull << (u >> 52 & 63) | 1ull << (u >> 46 & 63) |
           1ull << (u >> 40 & 63);
}

inline uint32_t kos(uint32_t h) {
    return uint32_t((uint64_t(h) * kosov) >> 32);
}

inline uint32_t znak(uint32_t h) { // the hash bits an entry carries above its position
    return pozbity >= 16 ? 0 : (h & 0xFFFF) >> pozbity;
}

// The first i < n where a[i] and b[i] differ, or n.
inline uint32_t rozdiel(const uint8_t *a, const uint8_t *b, uint32_t n) {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t r = slovo(a + i) ^ slovo(b + i);
        if (r) return i + uint32_t(__builtin_ctzll(r) / 8);
    }
    while (i < n && a[i] == b[i]) i++;
    return i;
}

// Sets the filter's bits of the runs of the window o of n bytes, a batch at a time: the
// batch's words are asked for first, so that their misses overlap. Parts that build side
// by side share the words, and set bits by atomic OR.
void vsade_pridaj(const uint8_t *o, uint32_t n, uint32_t w) {
    constexpr uint32_t DAVKA = 16;
    Vsade v[DAVKA];
    for (uint32_t r = 0; r + vkluc <= n;) {
        uint32_t m = 0;
        for (; m < DAVKA && r + vkluc <= n; m++, r += vkrok) {
            v[m] = vsade_kde(o + r);
            __builtin_prefetch(vsade + v[m].slovo, 1);
        }
        for (uint32_t i = 0; i < m; i++)
            if (kusy > 1)
                std::atomic_ref<uint64_t>(vsade[v[i].slovo])
                    .fetch_or(vsade_bity(v[i].h, w), std::memory_order_relaxed);
            else
                vsade[v[i].slovo] |= vsade_bity(v[i].h, w);
    }
}

void stavaj_okno(uint32_t w) {
    uint16_t *zac = tab + size_t(w) * okno_slov, *ent = zac + kosov + 1;
    const uint8_t *o = data + size_t(w) * velbuf;
    uint32_t n = std::min(velbuf, len - w * velbuf);
    uint32_t m = n >= kbajtov ? (n - kbajtov) / krok + 1 : 0;
    memset(zac, 0, sizeof(uint16_t) * (kosov + 1));
    for (uint32_t i = 0; i < m; i++) zac[kos(hash(citaj(o + i * krok)))]++;
    uint32_t sum = 0;
    for (uint32_t b = 0; b < kosov; b++) {
        uint32_t c = zac[b];
        zac[b] = uint16_t(sum);
        sum += c;
    }
    for (uint32_t i = 0; i < m; i++) {
        uint32_t h = hash(citaj(o + i * krok));
        ent[zac[kos(h)]++] = uint16_t((i + 1) | znak(h) << pozbity);
    }
    // zac[b] is now where bucket b ends, that is where b + 1 starts.
    memmove(zac + 1, zac, sizeof(uint16_t) * kosov);
    zac[0] = 0;
}

void stavaj_kus(int t) {
    uint32_t od = uint32_t(uint64_t(okien) * uint32_t(t) / uint32_t(kusy));
    uint32_t po = uint32_t(uint64_t(okien) * uint32_t(t + 1) / uint32_t(kusy));
    for (uint32_t w = od; w < po; w++) stavaj_okno(w);
}

void vsade_kus(int t) {
    uint32_t od = uint32_t(uint64_t(okien) * uint32_t(t) / uint32_t(kusy));
    uint32_t po = uint32_t(uint64_t(okien) * uint32_t(t + 1) / uint32_t(kusy));
    for (uint32_t w = od; w < po; w++)
        vsade_pridaj(data + size_t(w) * velbuf, std::min(velbuf, len - w * velbuf), w);
}

// The filter of the runs, built in the parts the table was built in. Once per old file,
// whatever comes of it: without it (no memory) every run is let through.
void vsade_stavaj() {
    vsadeod = UINT64_MAX;
    uint64_t slov = ladenie.riedkyslov > 0
                        ? uint64_t(ladenie.riedkyslov)
                        : std::max<uint64_t>(1, uint64_t(velbuf) * okien / VSADE_BAJTOV);
    if (slov > UINT32_MAX) return;
    vsadeslov = uint32_t(slov);
    if (vsadekap < vsadeslov) {
        dos_free(vsade);
        vsade = static_cast<uint64_t *>(dos_allocvelky(size_t(vsadeslov) * sizeof(uint64_t)));
        vsadekap = vsade ? vsadeslov : 0;
        if (!vsade) return;
    }
    memset(vsade, 0, size_t(vsadeslov) * sizeof(uint64_t));
    if (kusy > 1)
        dos_parallel(vsade_kus, kusy);
    else
        vsade_kus(0);
    mamvsade = true;
}

// The stride and the sequence's bytes for runs of d bytes; false: none fits.
bool vyber(uint32_t d) {
    uint32_t od = ladenie.riedkyod >= 0 ? uint32_t(ladenie.riedkyod) : RIEDKY_OD;
    if (d < od || d > MAX_RECORD) return false;
    krok = ladenie.riedkykrok > 0 ? uint32_t(ladenie.riedkykrok)
           : d >= DLHY_OD         ? KROK_DLHY
                                  : KROK_KRATKY;
    if (krok >= d || krok > KROK_MAX) return false;
    kbajtov =
        ladenie.riedkykluc > 0 ? uint32_t(ladenie.riedkykluc) : std::min(KLUC_MAX, d - krok + 1);
    return kbajtov >= 1 && kbajtov <= KLUC_MAX && krok + kbajtov <= d + 1;
}

} // namespace

bool riedky_stavaj(const uint8_t *d, uint32_t n, uint32_t vb, uint32_t dl) {
    data = nullptr;
    zname = NIKDE;
    if (!vyber(dl) || vb == 0) return false;
    velbuf = vb;
    dlzka = dl;
    uint32_t poloh = velbuf >= kbajtov ? (velbuf - kbajtov) / krok + 1 : 0;
    kosov = std::max(1u, (poloh + NA_KOS - 1) / NA_KOS);
    pozbity = uint32_t(std::bit_width(poloh));
    okno_slov = size_t(kosov) + 1 + poloh;
    okien = uint32_t((uint64_t(n) + velbuf - 1) / velbuf);
    size_t slotov = okno_slov * okien;
    if (tabkap < slotov) {
        dos_free(tab);
        tab = static_cast<uint16_t *>(dos_allocvelky(slotov * sizeof(uint16_t)));
        tabkap = tab ? slotov : 0;
        if (!tab) return false;
    }
    // A run of dlzka bytes holds a position that is a multiple of vkrok with vkluc bytes
    // after it inside the run, as it does for S and K.
    vkrok = krok % 2 == 0 ? krok / 2 : krok;
    vkluc = std::min(VKLUC_MAX, dlzka - vkrok + 1);
    mamvsade = false;
    hladani = 0;
    vsadeod = ladenie.riedkyvsadeod >= 0 ? uint64_t(ladenie.riedkyvsadeod) : n / VSADE_OD_DIEL;
    riedky_zabudni();
    data = d;
    len = n;
    kusy = int(std::min<uint32_t>(uint32_t(pasy_najviac()),
                                  ladenie.rejstrikpasy > 0 ? okien : okien / OKIEN_NA_PAS));
    if (kusy > 1)
        dos_parallel(stavaj_kus, kusy);
    else {
        kusy = 1;
        stavaj_kus(0);
    }
    return true;
}

namespace {

// Asks the memory for the filter's words of the positions [od, po) of buf not yet asked
// for, and for what the look-ups in the window have found of them.
void vsade_vpred(const uint8_t *buf, uint32_t od, uint32_t po) {
    if (vpredpo > od) od = vpredpo;
    for (uint32_t x = od; x < po; x++) {
        if (vslova[x].pec >> 1 != bufpec) {
            Vsade v = vsade_kde(buf + x);
            vslova[x] = Vslovo{v.slovo, v.h, bufpec << 1};
            __builtin_prefetch(vsade + v.slovo);
        }
        __builtin_prefetch(znalost + x);
    }
    if (po > vpredpo) vpredpo = po;
}

// True when the vkluc bytes at buf[x] are at none of the filter's places in window w.
inline bool nikde_vsade(const uint8_t *buf, uint32_t x, uint32_t w) {
    if (vokne[x] >> 1 == peciatka) return vokne[x] & 1;
    Vslovo &s = vslova[x];
    if (s.pec >> 1 != bufpec) {
        Vsade v = vsade_kde(buf + x);
        s = Vslovo{vsade[v.slovo], v.h, bufpec << 1 | 1};
    } else if (!(s.pec & 1)) {
        s.slovo = vsade[s.slovo];
        s.pec |= 1;
    }
    uint64_t b = vsade_bity(s.h, w);
    bool nikde = (s.slovo & b) != b;
    vokne[x] = uint16_t(peciatka << 1 | uint32_t(nikde));
    return nikde;
}

// Asks the memory for the bucket starts of window w (about 1.5 KiB with the defaults), so
// that the look-ups of the searches in it wait on their entries only.
void riedky_priprav(uint32_t w) {
    const char *zac = reinterpret_cast<const char *>(tab + size_t(w) * okno_slov);
    for (size_t i = 0; i < (kosov + 1) * sizeof(uint16_t); i += 64) __builtin_prefetch(zac + i);
}

} // namespace

void riedky_vsade_hned() {
    if (data && !mamvsade && vsadeod != UINT64_MAX) vsade_stavaj();
}

void riedky_vsade_nikdy() {
    vsadeod = UINT64_MAX;
}

uint32_t riedky_najdi(uint32_t w, const uint8_t *buf, uint32_t n, uint32_t pos, uint32_t pod) {
    if (!data || w >= okien) return NIKDE;
    // The filter's words of this search's sequences and of the next searches' ones.
    if (!mamvsade && ++hladani > vsadeod) vsade_stavaj();
    uint32_t konce = n - vkluc + 1; // positions with a whole sequence in buf
    if (mamvsade) vsade_vpred(buf, pos, std::min(konce, pos + vkrok + VSADE_VPRED));
    if (zname != w) {
        zname = w;
        riedky_priprav(w);
        if (++peciatka > PECIATKA_MAX) {
            for (Zname &z : znalost) z.stav = 0;
            memset(vokne, 0, sizeof vokne);
            peciatka = 1;
        }
    }
    const uint16_t *zac = tab + w * okno_slov, *ent = zac + kosov + 1;
    const uint8_t *o = data + size_t(w) * velbuf, *b = buf + pos;
    const uint32_t maska = (1u << pozbity) - 1;
    // The d whose runs the filter lets through at pos + (d mod S'), as bits, then those of
    // them not known to be absent: their buckets, asked for at once, then the buckets'
    // first entries.
    uint64_t mozno = 0;
    for (uint32_t e = 0; e < vkrok; e++)
        mozno |= uint64_t(!mamvsade || !nikde_vsade(buf, pos + e, w)) << e;
    for (uint32_t r = vkrok; r < krok; r += vkrok) mozno |= mozno << vkrok;
    if (krok < 64) mozno &= (1ull << krok) - 1;
    uint32_t dd[KROK_MAX], hh[KROK_MAX], m = 0;
    for (; mozno; mozno &= mozno - 1) {
        uint32_t d = uint32_t(__builtin_ctzll(mozno));
        if (nic_nove(pos + d, pos, pod)) continue;
        dd[m] = d;
        hh[m] = hash(citaj(b + d));
        __builtin_prefetch(zac + kos(hh[m]));
        m++;
    }
    for (uint32_t j = 0; j < m; j++) __builtin_prefetch(ent + zac[kos(hh[j])]);
    // The run at p holds the indexed position q = p + d (d < S) whose sequence is the
    // one at b + d: each d gives its first candidate, and the first of them is the answer.
    uint32_t naj = NIKDE;
    for (uint32_t j = 0; j < m && naj > 0; j++) {
        uint32_t d = dd[j], h = hh[j], zn = znak(h), k0 = kos(h);
        Kluc k = citaj(b + d);
        bool je = false;          // the sequence is at one of the window's indexed places
        bool vsetky = true;       // and every place the search may take was tried
        uint32_t po = UINT32_MAX; // where the first of them differs
        for (uint32_t s = zac[k0], e = zac[k0 + 1]; s < e; s++) {
            uint32_t z = ent[s];
            if (z >> pozbity != zn) continue;
            uint32_t q = ((z & maska) - 1) * krok;
            Kluc v = citaj(o + q);
            if (v.x != k.x || v.y != k.y) continue;
            je = true;
            if (q < d) continue;
            uint32_t p = q - d;
            if (p > pod) break;
            if (p >= naj) {
                vsetky = false;
                break;
            }
            uint32_t i = rozdiel(o + p, b, dlzka);
            if (i == dlzka) {
                naj = p;
                vsetky = false;
                break;
            }
            po = std::min(po, pos + i);
        }
        if (!je)
            znalost[pos + d] = Zname{uint16_t(peciatka << 1 | 1), 0, 0, 0};
        else if (vsetky)
            znalost[pos + d] =
                Zname{uint16_t(peciatka << 1), uint16_t(pos),
                      uint16_t(po == UINT32_MAX ? BEZ_HRANICE : po - pos), uint16_t(pod)};
    }
    return naj;
}

void riedky_zabudni() {
    zname = NIKDE;
    vpredpo = 0;
    if (++bufpec == 0x80000000u) {
        for (Vslovo &v : vslova) v.pec = 0;
        bufpec = 1;
    }
}

void riedky_uvolni() {
    dos_free(tab);
    tab = nullptr;
    tabkap = 0;
    dos_free(vsade);
    vsade = nullptr;
    vsadekap = 0;
    mamvsade = false;
    data = nullptr;
}
