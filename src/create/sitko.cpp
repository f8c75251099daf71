// The presence filter of each window (sitko.h): the layout, the build over the windows
// side by side, and the scan of the stretches that may hold a sequence.
#include "create/sitko.h"

#include <algorithm>
#include <cstring>

#include "create/create.h"
#include "create/hladaj.h"
#include "create/rejstrik.h"
#include "diffile/ladenie.h"
#include "dos/dos.h"
#include "run/run.h"

namespace {

constexpr int USEKY = 64; // stretches of a window: the bits of a mask

struct Sitko {
    uint64_t *blok = nullptr;      // the allocation
    uint64_t *slova = nullptr;     // per window: nslov presence words, then nmasiek masks
    size_t kap = 0;                // words allocated
    const uint8_t *data = nullptr; // the image it was built for (nullptr: none)
    uint32_t len = 0, velbuf = 0;
    int32_t okien = 0;
    // Per window; the masks in lines of RIADOK, each line in one cache line. usek: bytes
    // of a stretch.
    uint32_t nslov = 0, nmasiek = 0, usek = 0;
} s;

constexpr uint32_t RIADOK = 8; // masks of a line: the three of a sequence are in one

// The windows' filter of the next positions of the buffer, asked for ahead: the encoder
// searches a window at a few dozen positions before it moves on, too few for the
// window's filter to come into the caches by itself, and it mostly asks position after
// position.
constexpr uint32_t SITKO_VPRED = 6;
int32_t pripokno = -1, pripnewpt = -1;
uint32_t pripod = 0, prippo = 0; // the positions [pripod, prippo) asked for

inline uint32_t rozsah(uint32_t h, uint32_t n) {
    return uint32_t((uint64_t(h) * n) >> 32);
}
inline uint64_t bity(uint64_t x) {
    return uint64_t(1) << (x & 63) | uint64_t(1) << ((x >> 6) & 63);
}
inline uint64_t *okno_slova(int32_t w) {
    return s.slova + size_t(w) * (s.nslov + s.nmasiek);
}
inline uint64_t *slovo(int32_t w, uint64_t x) {
    return okno_slova(w) + rozsah(uint32_t(x >> 32), s.nslov);
}
inline uint64_t *riadok(int32_t w, uint64_t x) {
    uint32_t h = uint32_t((x * 0x9E3779B97F4A7C15ull) >> 32);
    return okno_slova(w) + s.nslov + RIADOK * rozsah(h, s.nmasiek / RIADOK);
}
// The three masks of the line, by three bits each of another mix.
inline uint32_t vyber(uint64_t x) {
    return uint32_t((x * 0xC2B2AE3D27D4EB4Full) >> 55);
}

void stavaj_okno(int32_t w) {
    uint64_t *sl = okno_slova(w);
    memset(sl, 0, sizeof(uint64_t) * (s.nslov + s.nmasiek));
    uint32_t zac = uint32_t(w) * s.velbuf, n = std::min(s.velbuf, s.len - zac);
    if (n < uint32_t(KLUC)) return;
    const uint8_t *b = obraz.data + zac;
    for (uint32_t p = 0; p + KLUC <= n; p++) {
        uint64_t x = sitko_mix(kluc(b + p)), bit = uint64_t(1) << (p / s.usek);
        *slovo(w, x) |= bity(x);
        uint64_t *r = riadok(w, x);
        uint32_t v = vyber(x);
        r[v & 7] |= bit;
        r[(v >> 3) & 7] |= bit;
        r[(v >> 6) & 7] |= bit;
    }
}

int casti = 1;
void stavaj_cast(int t) {
    for (int32_t w = t; w < s.okien; w += casti) stavaj_okno(w);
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
    if (ladenie.sitkoslov > 0) {
        s.nslov = s.nmasiek = uint32_t(ladenie.sitkoslov);
    } else {
        s.nslov = (3 * B + 127) / 128;   // 1.5 bits a position
        s.nmasiek = (5 * B + 127) / 128; // 2.5 bits a position
    }
    // Whole lines, so that every window's lines lie on cache lines.
    s.nslov = (s.nslov + RIADOK - 1) / RIADOK * RIADOK;
    s.nmasiek = (s.nmasiek + RIADOK - 1) / RIADOK * RIADOK;
    size_t n = size_t(s.okien) * (s.nslov + s.nmasiek) + RIADOK;
    if (n > s.kap) {
        dos_free(s.blok);
        s.blok = static_cast<uint64_t *>(dos_alloc(n * sizeof(uint64_t)));
        s.kap = s.blok ? n : 0;
        if (!s.blok) return false;
    }
    uintptr_t a = reinterpret_cast<uintptr_t>(s.blok);
    s.slova = s.blok + ((64 - a % 64) % 64) / sizeof(uint64_t);
    casti = std::max(1, std::min(pasy_najviac(), int(s.okien)));
    dos_parallel(stavaj_cast, casti);
    s.data = obraz.data;
    return true;
}

void sitko_zabudni() {
    s.data = nullptr;
    pripokno = pripnewpt = -1;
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

int32_t sitko_okno(int32_t oldpt2, uint32_t sz2) {
    if (!sitko_mam() || oldpt2 < 0) return -1;
    uint32_t zac = uint32_t(oldpt2);
    if (zac % s.velbuf != 0 || zac >= s.len || sz2 != std::min(s.velbuf, s.len - zac)) return -1;
    return int32_t(zac / s.velbuf);
}

bool sitko_mozno(int32_t w, uint64_t x) {
    uint64_t b = bity(x);
    return (*slovo(w, x) & b) == b;
}

void sitko_priprav(int32_t w, uint64_t x) {
    __builtin_prefetch(slovo(w, x));
    __builtin_prefetch(riadok(w, x));
}

int32_t sitko_vpred(int32_t w, uint64_t x, const uint8_t *okno, int32_t od, int32_t last,
                    const uint8_t *k, int64_t rozpocet, int32_t *zvysok) {
    *zvysok = last + 1;
    if (od > last) return -1;
    const uint64_t *r = riadok(w, x);
    uint32_t v = vyber(x);
    uint64_t maska = r[v & 7] & r[(v >> 3) & 7] & r[(v >> 6) & 7];
    uint32_t prvy = uint32_t(od) / s.usek;
    maska &= ~uint64_t(0) << prvy; // prvy < USEKY: od lies in the window
    int64_t presiel = 0;
    while (maska) {
        // A run of stretches that may hold it is scanned in one piece.
        uint32_t a = uint32_t(__builtin_ctzll(maska));
        uint64_t za = ~(maska >> a);
        uint32_t e = za ? a + uint32_t(__builtin_ctzll(za)) : uint32_t(USEKY);
        int32_t lo = std::max(od, int32_t(a * s.usek));
        if (presiel >= rozpocet) {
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
