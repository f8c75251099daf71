// The presence filter of each window (sitko.h): the layout, the build over the windows
// side by side, and the scan of the stretches that may hold a sequence.
#include "create/sitko.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "create/create.h"
#include "create/hladaj.h"
#include "create/rejstrik.h"
#include "create/vetvy.h"
#include "diffile/ladenie.h"
#include "dos/dos.h"
#include "run/run.h"
#include KAVLOR_KLONY

namespace {

constexpr int USEKY = 64; // stretches of a window: the bits of a mask

// A sequence reads one cache line of its window's filter: RIADOK words, of which SLOV
// are presence words and the rest stretch masks. Its presence word and its masks lie in
// the same line, so that a search waits on memory once, not twice: the encoder searches
// each window too few times for its filter to stay in the caches between searches.
constexpr uint32_t RIADOK = 8;
constexpr uint32_t SLOV = 3;
constexpr uint32_t MASIEK = RIADOK - SLOV;
// The three masks of a sequence: one of the ten choices of three of the line's five.
constexpr uint8_t TROJICE[10][3] = {{0, 1, 2}, {0, 1, 3}, {0, 1, 4}, {0, 2, 3}, {0, 2, 4},
                                    {0, 3, 4}, {1, 2, 3}, {1, 2, 4}, {1, 3, 4}, {2, 3, 4}};
static_assert(MASIEK == 5);

struct Sitko {
    uint64_t *blok = nullptr;      // the allocation
    uint64_t *slova = nullptr;     // per window: nriadkov lines, on cache lines
    size_t kap = 0;                // words allocated
    const uint8_t *data = nullptr; // the image it was built for (nullptr: none)
    uint32_t len = 0, velbuf = 0;
    int32_t okien = 0;
    uint32_t nriadkov = 0, usek = 0; // lines of a window; bytes of a stretch
    uint32_t najdlhsi = 0; // the longest old file of the run: the memory is promised for it
} s;

// The windows' filter of the next positions of the buffer, asked for ahead: the encoder
// mostly asks position after position.
constexpr uint32_t SITKO_VPRED = 6;
int32_t pripokno = -1, pripnewpt = -1;
uint32_t pripod = 0, prippo = 0; // the positions [pripod, prippo) asked for

// The window after the current one, asked for ahead (sitko_nasleduj): its cache lines of
// the filter first, then those of its bytes, from its start, a line a step. Its visit
// reads the filter at random from its first search on, while its bytes are swept from the
// start: a visit that ends early has then asked for all the filter and the bytes the next
// sweep meets first (on rewritten text, 8 % faster than a line of the filter after every
// two of bytes).
constexpr uint32_t DALSIE_KROKOV = 32; // steps at each search of the current window
struct Dalsie {
    int32_t okno = -1;                         // the window asked for (-1: none)
    const uint8_t *data = nullptr;             // its bytes
    uint32_t bajtov = 0, krok = 0, krokov = 0; // its lines of bytes; the steps made, and all
    bool teraz = false; // the current window was asked for whole before it was loaded
} dalsie;
// The next window is asked for only while the visits that went on to it have lately made
// many searches: a visit of a few searches asks for a few hundred of its 1152 lines, and
// when the cycle moves elsewhere (a jump) they are of no use; on source code, where a
// visit makes about nine searches and a third of the moves jump, the lines asked for
// cost more than they save once the old file does not stay in the last-level cache.
constexpr uint32_t DALSIE_OD = 24;    // searches a visit, on average, from which it is done
constexpr uint32_t PRIEMER_DIEL = 16; // the running mean weighs the last visit by 1/16
struct Navstevy {
    int32_t okno = -1;    // the window of the current visit (-1: none)
    uint32_t hladani = 0; // its searches so far
    uint32_t priemer = 0; // PRIEMER_DIEL times the running mean of searches a visit
} navstevy;

inline uint32_t rozsah(uint32_t h, uint32_t n) {
    return uint32_t((uint64_t(h) * n) >> 32);
}
inline uint64_t bity(uint64_t x) {
    return uint64_t(1) << (x & 63) | uint64_t(1) << ((x >> 6) & 63);
}
inline uint64_t *riadok(int32_t w, uint64_t x) {
    return s.slova + (size_t(w) * s.nriadkov + rozsah(uint32_t(x >> 32), s.nriadkov)) * RIADOK;
}
// The presence word (below SLOV) and the three masks of the line, by bits 12 .. 27 of
// the mix: the line is picked by bits 32 .. 63, the two presence bits by bits 0 .. 11.
inline uint32_t vyber(uint64_t x) {
    return uint32_t(((x >> 12) & 0xFFFF) * (SLOV * 10) >> 16);
}
inline uint64_t *slovo(uint64_t *r, uint32_t v) {
    return r + v % SLOV;
}
inline uint64_t mozne_useky(const uint64_t *r, uint32_t v) {
    const uint8_t *t = TROJICE[v / SLOV];
    return r[SLOV + t[0]] & r[SLOV + t[1]] & r[SLOV + t[2]];
}

// A stretch's positions one after the other, so that its bit is not worked out (a
// division) at each: the build is bound by the work per position, 2.5 ns of it.
KLONY_BMI2 void stavaj_okno_do(uint64_t *sl, int32_t w, uint32_t nriadkov) {
    memset(sl, 0, sizeof(uint64_t) * nriadkov * RIADOK);
    uint32_t zac = uint32_t(w) * s.velbuf, n = std::min(s.velbuf, s.len - zac);
    if (n < uint32_t(KLUC)) return;
    const uint8_t *b = obraz.data + zac;
    const uint32_t koniec = n - (KLUC - 1), usek = s.usek;
    for (uint32_t u = 0, p = 0; p < koniec; u++) {
        const uint64_t bit = uint64_t(1) << u;
        for (uint32_t po = std::min(koniec, p + usek); p < po; p++) {
            uint64_t x = sitko_mix(kluc(b + p));
            uint64_t *r = sl + size_t(rozsah(uint32_t(x >> 32), nriadkov)) * RIADOK;
            uint32_t v = vyber(x);
            *slovo(r, v) |= bity(x);
            const uint8_t *t = TROJICE[v / SLOV];
            r[SLOV + t[0]] |= bit;
            r[SLOV + t[1]] |= bit;
            r[SLOV + t[2]] |= bit;
        }
    }
}

void stavaj_okno(int32_t w) {
    stavaj_okno_do(s.slova + size_t(w) * s.nriadkov * RIADOK, w, s.nriadkov);
}

// The parts take the windows a few at a time as they come free: a processor that
// another program holds up, or a worker that wakes late, would otherwise hold up the
// whole build with its fixed share.
constexpr int32_t OKIEN_NARAZ = 4;
std::atomic<int32_t> dalsie_okna{0}; // the first window no part has taken
void stavaj_cast(int) {
    for (int32_t w; (w = dalsie_okna.fetch_add(OKIEN_NARAZ, std::memory_order_relaxed)) < s.okien;)
        for (int32_t po = std::min(s.okien, w + OKIEN_NARAZ); w < po; w++) stavaj_okno(w);
}

// The lines of a window's filter: one for every 128 positions, or two or four times as
// many where the memory promised for the run (4 bytes per byte of its longest old file,
// and 64 MiB) leaves room for them beside what the program holds, and the old file's
// sequences are so many and so varied that the presence words of fewer lines would be
// dense. In a binary or in source code a sequence absent from a window then gets
// through its filter far less often, and the forward search and the jumps scan fewer
// stretches that do not hold it (esbuild-bin 0.14 against 0.19 s, ts-far 1.38 against
// 1.49 s); in text of a small vocabulary, whose sequences are few, more lines would only
// be more to ask for ahead.
constexpr uint32_t NAJVIAC_KRAT = 4;
constexpr int64_t NAVYSE_REZERVA = int64_t(2) << 20; // kept below the promise
constexpr int SITKO_ZLUC = 150;     // thousandths of presence bits set: denser keeps the lines
constexpr int32_t VZORKA_OKIEN = 8; // windows whose filter tells how dense it is

} // namespace

int64_t sitko_sluba() {
    return 4 * int64_t(std::max(s.najdlhsi, obraz.len)) + (int64_t(64) << 20);
}

namespace {

// The bytes the filter may take beyond a line for every 128 positions (`zaklad` bytes):
// none where the index lies in a temporary file (memory is short), and never more than
// the machine can spare beside the filter itself.
int64_t navyse(size_t zaklad) {
    if (ladenie.sitkonavyse >= 0) return ladenie.sitkonavyse;
    size_t drzi = dos_drzanapamat();
    if (drzi == 0 || rejstrik_daleko()) return 0;
    // The branches that may encode the new file ahead come first; the filter of the runs
    // of the windows (riedky.cpp), an eighth of a byte per old byte, may still come after.
    int64_t n = sitko_sluba() - int64_t(drzi) - int64_t(zaklad) - int64_t(s.len / 8) -
                NAVYSE_REZERVA - vetvy_pamat();
    if (n <= 0) return 0;
    size_t smie = dos_volnapamat();
    return smie < zaklad + size_t(n) ? int64_t(smie) - int64_t(zaklad) : n;
}

// The share of set bits, in thousandths, of the presence words of a sample of windows
// whose filters have `riadkov` lines. Without memory for the sample: 1000 (dense).
int hustota(uint32_t riadkov) {
    int32_t okien = std::min(s.okien, VZORKA_OKIEN);
    size_t slov = size_t(riadkov) * RIADOK;
    uint64_t *vz = static_cast<uint64_t *>(dos_alloc(slov * sizeof(uint64_t)));
    if (!vz) return 1000;
    uint64_t bity = 0;
    for (int32_t i = 0; i < okien; i++) {
        stavaj_okno_do(vz, int32_t(int64_t(i) * s.okien / okien), riadkov);
        for (size_t r = 0; r < slov; r += RIADOK)
            for (uint32_t j = 0; j < SLOV; j++) bity += uint64_t(__builtin_popcountll(vz[r + j]));
    }
    dos_free(vz);
    return int(bity * 1000 / (uint64_t(okien) * riadkov * SLOV * 64));
}

// A line for every 128 positions gives the presence words 1.5 bits a position and the
// masks 2.5 bits.
uint32_t zaklad_riadkov() {
    return (s.velbuf + 127) / 128;
}

uint32_t riadkov_okna() {
    uint32_t zaklad = zaklad_riadkov();
    if (ladenie.sitkoriadkov > 0) return uint32_t(ladenie.sitkoriadkov);
    size_t bajtov = size_t(s.okien) * zaklad * RIADOK * sizeof(uint64_t);
    int64_t volne = navyse(bajtov);
    uint32_t krat = NAJVIAC_KRAT;
    while (krat > 1 && int64_t((krat - 1) * bajtov) > volne) krat /= 2;
    int zluc = ladenie.sitkozluc >= 0 ? ladenie.sitkozluc : SITKO_ZLUC;
    if (krat == 1 || zluc == 0) return zaklad * krat;
    // Halved, a line takes the bits of two: a share d of them set becomes 1 - (1 - d)^2.
    double d = hustota(zaklad * krat) / 1000.0;
    for (; krat > 1; krat /= 2) {
        double polovica = 1 - (1 - d) * (1 - d);
        if (polovica * 1000 > zluc) break;
        d = polovica;
    }
    return zaklad * krat;
}

// Room for the filter of s.nriadkov lines a window (grow-only); false: none.
bool miesto() {
    size_t n = size_t(s.okien) * s.nriadkov * RIADOK + RIADOK;
    if (n <= s.kap) return true;
    dos_free(s.blok);
    s.blok = static_cast<uint64_t *>(dos_allocvelky(n * sizeof(uint64_t)));
    s.kap = s.blok ? n : 0;
    return s.blok != nullptr;
}

} // namespace

bool sitko_stavaj() {
    s.data = nullptr;
    if (!ladenie.sitko || obraz.len < uint32_t(KLUC)) return false;
    uint32_t B = nast.VELBUF;
    s.velbuf = B;
    s.len = obraz.len;
    s.okien = int32_t((uint64_t(obraz.len) + B - 1) / B);
    s.usek = (B + USEKY - 1) / USEKY;
    s.najdlhsi = std::max(s.najdlhsi, s.len);
    s.nriadkov = riadkov_okna();
    if (!miesto()) {
        if (s.nriadkov == zaklad_riadkov()) return false;
        s.nriadkov = zaklad_riadkov(); // no memory for more lines
        if (!miesto()) return false;
    }
    uintptr_t a = reinterpret_cast<uintptr_t>(s.blok);
    s.slova = s.blok + ((64 - a % 64) % 64) / sizeof(uint64_t);
    dalsie_okna.store(0, std::memory_order_relaxed);
    dos_parallel(stavaj_cast, std::max(1, std::min(pasy_najviac(), int(s.okien))));
    s.data = obraz.data;
    return true;
}

void sitko_zabudni() {
    s.data = nullptr;
    pripokno = pripnewpt = -1;
    dalsie = Dalsie{};
    navstevy = Navstevy{};
}

void sitko_uvolni() {
    dos_free(s.blok);
    s = Sitko{};
}

bool sitko_mam() {
    return s.data != nullptr && s.data == obraz.data && s.len == obraz.len &&
           s.velbuf == nast.VELBUF;
}

int32_t sitko_okien() {
    return sitko_mam() ? s.okien : 0;
}

uint32_t sitko_riadkov() {
    return sitko_mam() ? s.nriadkov : 0;
}

int32_t sitko_okno(int32_t oldpt2, uint32_t sz2) {
    if (!sitko_mam() || oldpt2 < 0) return -1;
    uint32_t zac = uint32_t(oldpt2);
    if (zac % s.velbuf != 0 || zac >= s.len || sz2 != std::min(s.velbuf, s.len - zac)) return -1;
    return int32_t(zac / s.velbuf);
}

bool sitko_mozno(int32_t w, uint64_t x) {
    uint64_t b = bity(x);
    return (*slovo(riadok(w, x), vyber(x)) & b) == b;
}

void sitko_priprav(int32_t w, uint64_t x) {
    __builtin_prefetch(riadok(w, x));
}

int32_t sitko_vpred(int32_t w, uint64_t x, const uint8_t *okno, int32_t od, int32_t last,
                    const uint8_t *k, int64_t rozpocet, int64_t zvysne, int32_t *zvysok) {
    *zvysok = last + 1;
    if (od > last) return -1;
    uint64_t maska = mozne_useky(riadok(w, x), vyber(x));
    uint32_t prvy = uint32_t(od) / s.usek;
    maska &= ~uint64_t(0) << prvy; // prvy < USEKY: od lies in the window
    int64_t presiel = 0;
    while (maska) {
        // A run of stretches that may hold it is scanned in one piece.
        uint32_t a = uint32_t(__builtin_ctzll(maska));
        uint64_t za = ~(maska >> a);
        uint32_t e = za ? a + uint32_t(__builtin_ctzll(za)) : uint32_t(USEKY);
        int32_t lo = std::max(od, int32_t(a * s.usek));
        if (presiel >= rozpocet && int64_t(__builtin_popcountll(maska)) * s.usek > zvysne) {
            *zvysok = lo;
            return -1;
        }
        int32_t hi = std::min(last, int32_t(e * s.usek) - 1);
        if (lo > last) break;
        int32_t p = hladaj5(okno, lo, hi, k);
        if (p >= 0) return p;
        presiel += hi - lo + 1;
        maska = e >= uint32_t(USEKY) ? 0 : maska & (~uint64_t(0) << e);
    }
    return -1;
}

void sitko_dopredu(int32_t w, uint16_t pos) {
    if (w != pripokno || pol.newpt != pripnewpt || pos < pripod || pos > prippo) {
        pripokno = w;
        pripnewpt = pol.newpt;
        pripod = prippo = pos + 1u;
    }
    uint32_t po = std::min(uint32_t(pos) + 1 + SITKO_VPRED, uint32_t(kod.sz1) - (KLUC - 1));
    for (; prippo < po; prippo++) sitko_priprav(w, sitko_mix(kluc(pol.bf1 + prippo)));
}

namespace {

inline int32_t za(int32_t w) { // the cycle wraps to the start of the old file
    return w + 1 < s.okien ? w + 1 : 0;
}

// The visit that ended counts its searches when the cycle went on to the window after
// it, and none when it jumped.
bool dlhe_navstevy(int32_t w) {
    Navstevy &n = navstevy;
    bool dalej = w >= 0 && n.okno >= 0 && w == za(n.okno);
    n.priemer = n.priemer - n.priemer / PRIEMER_DIEL + (dalej ? n.hladani : 0);
    n.okno = w;
    n.hladani = 0;
    uint32_t od = ladenie.sitkoprippod >= 0 ? uint32_t(ladenie.sitkoprippod) : DALSIE_OD;
    return n.priemer >= od * PRIEMER_DIEL;
}

} // namespace

void sitko_nasleduj(int32_t oldpt2, uint32_t sz2) {
    int32_t w = sitko_okno(oldpt2, sz2);
    dalsie.teraz = w >= 0 && w == dalsie.okno && dalsie.krok >= dalsie.krokov;
    dalsie.okno = -1;
    if (!dlhe_navstevy(w) || w < 0 || ladenie.sitkopriprav == 0) return;
    int32_t d = za(w);
    uint32_t zac = uint32_t(d) * s.velbuf;
    dalsie.okno = d;
    dalsie.data = obraz.data + zac;
    dalsie.bajtov = (std::min(s.velbuf, s.len - zac) + 63) / 64;
    dalsie.krok = 0;
    dalsie.krokov = s.nriadkov + dalsie.bajtov;
}

void sitko_pripravuj() {
    navstevy.hladani++;
    if (dalsie.okno < 0) return;
    uint32_t n = ladenie.sitkopriprav > 0 ? uint32_t(ladenie.sitkopriprav) : DALSIE_KROKOV;
    const uint64_t *filter = s.slova + size_t(dalsie.okno) * s.nriadkov * RIADOK;
    for (uint32_t po = std::min(dalsie.krokov, dalsie.krok + n); dalsie.krok < po; dalsie.krok++)
        if (dalsie.krok < s.nriadkov)
            __builtin_prefetch(filter + dalsie.krok * RIADOK, 0, 2);
        else
            __builtin_prefetch(dalsie.data + (dalsie.krok - s.nriadkov) * 64, 0, 2);
}

bool sitko_v_cache(int32_t w) {
    if (w < 0) return false;
    if (w == dalsie.okno) return dalsie.krok >= dalsie.krokov;
    return dalsie.teraz && sitko_okno(kod.oldpt2, kod.sz2) == w;
}
