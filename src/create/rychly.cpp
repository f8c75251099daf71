// The fast path of mode C: the images of one entry, the match search over views of the
// old file's image and the jumps of the search cycle. Every answer is the literal
// encoder's (kodovac.cpp), found by a cheaper way.
//
//   the images         crcstary, crcnovy, citajnovy, rychly_koniec, rychly_uvolni
//   the window         rychly_okno
//   the match search   rychly_hladaj: hladaj_skenom (the scan, while it is cheap),
//                      hladaj_rejstrikom (the index, once the scan has cost too much)
//   the search cycle   in skok.cpp
//   what is known of the new buffer's sequences   in znamy.cpp
#include <algorithm>
#include <cstring>

#include "create/create.h"
#include "create/hladaj.h"
#include "create/okno.h"
#include "create/pravidla.h"
#include "create/riedky.h"
#include "create/rychly.h"
#include "create/rychly_vnutro.h"
#include "create/sitko.h"
#include "create/znamy.h"
#include "diffile/crc.h"
#include "diffile/format.h"
#include "diffile/ladenie.h"
#include "dos/dos.h"
#include "run/run.h"

namespace {

// So the forward search can only match where a whole indexed sequence agrees.
static_assert(FORWARD_MIN == KLUC);

// The new file's image: it is read once, for its checksum and for its buffers. A large
// file is read twice instead: fresh memory for it would cost more than the second read.
constexpr int64_t NOVYMAX = 1 << 20;
uint8_t *novobraz = nullptr;
size_t novkap = 0;
uint32_t novlen = 0;
uint32_t novofs = 0; // bytes of the image handed out so far
int mamnovy = 0;

// The cost of the scan so far, in rough units of time, and what it may cost before the
// index is built: about what building the index costs. A small edit stays below it; a
// file whose new data is not in the old one passes it within a few search cycles.
int mamindex = 0;
bool mamriedky = false; // and the sparse index of the windows (riedky.h)
bool mamdaleko = false; // and its entries lie in a temporary file (rejstrik_daleko)
int64_t prace = 0;
int64_t rozpocet = 0;
Hladanie hl; // the look-up of the encoder's searches

bool novy_miesto(uint32_t len) {
    if (novkap >= size_t(len) + 1) return true;
    dos_free(novobraz);
    novobraz = static_cast<uint8_t *>(dos_alloc(size_t(len) + 1));
    novkap = novobraz ? size_t(len) + 1 : 0;
    return novobraz != nullptr;
}

// 1 plus the count of equal bytes a[i] == b[i] for i = 1 .. most, up to the first
// difference (the first bytes are known to agree).
uint32_t zhodne(const uint8_t *a, const uint8_t *b, uint32_t most) {
    uint32_t i = 1;
    while (i + 8 <= most + 1) {
        uint64_t x, y;
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        if (x != y) return i + uint32_t(__builtin_ctzll(x ^ y) / 8);
        i += 8;
    }
    while (i <= most && a[i] == b[i]) i++;
    return i;
}

// ---- The scan of the window, with its cost counted -----------------------------------
//
// The literal search tries every window position with the first byte; only those where
// 5 bytes agree can give a match of the forward or the backward search, so the scan
// asks for those. Which of them the literal search would examine is said at the index's
// search below; the scan gives them in the same order.

} // namespace

uint16_t rychly_zmeraj(uint16_t pos, uint16_t p) {
    uint32_t most = uint32_t(kod.sz1 - pos - 1);
    if (most > MAX_RECORD - 1u) most = MAX_RECORD - 1u;
    if (most > uint32_t(kod.sz2 - p - 1)) most = uint32_t(kod.sz2 - p - 1);
    return uint16_t(zhodne(pol.bf1 + pos, kod.bf2 + p, most));
}

namespace {

// The first p in [s, hi] where the 5 bytes of bf1[pos] agree, or -1.
int najdi5(int s, int hi, uint16_t pos) {
    if (s > hi) return -1;
    int p = hladaj5(kod.bf2, s, hi, pol.bf1 + pos);
    prace += ((p >= 0 ? p : hi) - s) / 4 + 16;
    return p;
}

uint16_t hladaj_skenom(uint16_t pos, uint8_t c) {
    int last = int(kod.sz2) - 1 - int(END_MARGIN);
    int p = najdi5(kod.ofs2 + 1, last, pos);
    if (p >= 0) {
        kod.ofs2n = uint16_t(p);
        return rychly_zmeraj(pos, uint16_t(p));
    }
    if (kod.sz2 < 5 || kod.ofs2 == 0) return 0;
    int pod = kod.ofs2 - 1 < last ? kod.ofs2 - 1 : last;
    for (int s = 0; (p = najdi5(s, pod, pos)) >= 0; s = p + 1) {
        uint16_t n = rychly_zmeraj(pos, uint16_t(p));
        prace += n;
        if (n > nast.VELVRA) {
            kod.ofs2n = uint16_t(p);
            return n;
        }
    }
    // kod.ofs2 itself, unless the first byte at kod.ofs2 - 1 ended the literal search before it.
    int q = kod.ofs2;
    if (q > last || kod.bf2[q - 1] == c || kluc(kod.bf2 + q) != kluc(pol.bf1 + pos)) return 0;
    uint16_t n = rychly_zmeraj(pos, uint16_t(q));
    if (n <= nast.VELVRA) return 0;
    kod.ofs2n = uint16_t(q);
    return n;
}

// ---- The same answers from the index ------------------------------------------------
//
// Forward: the first position in [kod.ofs2 + 1, kod.sz2 - 5] where the 5 bytes agree (a match
// found there has 5 bytes at least, since 5 fit in both buffers). Backward: every hit
// of the first byte up to kod.ofs2 - 2, then the first one at kod.ofs2 - 1 or later; only those
// where 5 bytes agree can be longer than VELVRA (4 at least). The first hit from
// kod.ofs2 - 1 on lies at kod.ofs2 - 1 or kod.ofs2 when its 5 bytes agree: any later such position
// is one the forward search has just ruled out.

// The window's own index (okno.h), once the window has been searched often enough: the
// window it was built for, and the searches made in that window so far.
const uint8_t *oknopre = nullptr;
uint16_t oknosz = 0;
int64_t oknohladani = 0;
bool mamokno = false;
bool mamdlhe = false; // and the runs of VELVRA + 1 bytes
OknoHladanie oh;

bool okno_pouzi() {
    if (kod.bf2 != oknopre || kod.sz2 != oknosz) {
        oknopre = kod.bf2;
        oknosz = kod.sz2;
        oknohladani = 0;
        mamokno = mamdlhe = false;
        okno_zabudni();
    }
    if (mamokno) return true;
    // With the image's index on disk, every window searched is indexed at once.
    int64_t od = ladenie.oknood >= 0 ? ladenie.oknood : mamdaleko ? 0 : OKNO_OD;
    if (oknohladani++ < od) return false;
    mamokno = okno_stavaj(kod.bf2, kod.sz2);
    mamdlhe = mamokno && !mamriedky && okno_stavaj_dlhe(uint32_t(nast.VELVRA) + 1);
    oknohladani = mamokno ? oknohladani : INT64_MIN; // too short: never again
    return mamokno;
}

// The first window position in [lo, hi] of the sequence k, from the window's index or
// the image's, and the next ones of the same look-up.
uint32_t v_okne_najdi(uint64_t k, uint32_t lo, uint32_t hi) {
    if (mamokno) return okno_najdi(oh, k, lo, hi);
    uint32_t zac = uint32_t(kod.oldpt2), p = rejstrik_najdi(hl, k, zac + lo, zac + hi);
    return p == NIKDE ? NIKDE : p - zac;
}

uint32_t v_okne_dalej() {
    if (mamokno) return okno_dalej(oh);
    uint32_t p = rejstrik_dalej(hl);
    return p == NIKDE ? NIKDE : p - uint32_t(kod.oldpt2);
}

// Window positions the forward search scans before it asks an index: a sequence of text
// is as a rule a few hundred bytes ahead, and the scan finds it sooner than a look-up
// among its thousands of places in the old file.
constexpr int SKEN_NAJPRV = 2048;
// Bytes of the stretches still to go that the forward search scans rather than ask the
// index, after that: a look-up of a sequence of text in thousands of places waits on
// memory for about as long as a scan of 10 KiB of the window, one of a sequence in a few
// places for a scan of 3 KiB.
constexpr int SKEN_ZVYSNE = 8192;
// Places of the sequence expected in what is left, in 16ths, from which it is scanned for
// there after all (rychly_husty).
constexpr int64_t HUSTO = 16;

uint16_t hladaj_rejstrikom(uint16_t pos, uint8_t c) {
    if (znamy_nikde_uz(pos)) return 0;
    uint64_t k = kluc(pol.bf1 + pos);
    int last = int(kod.sz2) - 1 - int(END_MARGIN);
    int od = kod.ofs2 + 1;
    int32_t w = sitko_okno(kod.oldpt2, kod.sz2);
    if (w >= 0) {
        // Neither search can find a sequence that is nowhere in the window; the forward
        // one scans only the stretches that may hold it, then asks the index for the rest
        // unless that is only a few stretches.
        uint64_t x = sitko_mix(k);
        // A window asked for ahead is scanned whole: its bytes are mostly in the caches,
        // and so is its filter, whose lines for the next positions need no asking.
        bool vcache = sitko_v_cache(w);
        if (!vcache) sitko_dopredu(w, pos);
        sitko_pripravuj();
        if (!sitko_mozno(w, x)) return 0;
        int32_t zvysok = 0;
        int64_t sken = ladenie.sitkosken >= 0 ? ladenie.sitkosken : SKEN_NAJPRV;
        int64_t zvysne = ladenie.sitkozvysne >= 0 ? ladenie.sitkozvysne
                         : vcache                 ? INT64_MAX
                                                  : SKEN_ZVYSNE;
        int p = sitko_vpred(w, x, kod.bf2, od, last, pol.bf1 + pos, sken, zvysne, &zvysok);
        if (p < 0 && zvysok <= last && rychly_husty(k, last - zvysok + 1))
            p = sitko_vpred(w, x, kod.bf2, zvysok, last, pol.bf1 + pos, INT64_MAX, INT64_MAX,
                            &zvysok);
        if (p >= 0) {
            kod.ofs2n = uint16_t(p);
            return rychly_zmeraj(pos, kod.ofs2n);
        }
        od = zvysok;
    } else if (od <= last) {
        int po = std::min(last, od + SKEN_NAJPRV - 1);
        int p = hladaj5(kod.bf2, od, po, pol.bf1 + pos);
        if (p >= 0) {
            kod.ofs2n = uint16_t(p);
            return rychly_zmeraj(pos, kod.ofs2n);
        }
        od = po + 1;
    }
    // Whether the sequence is anywhere in the old file is asked only without the windows'
    // filter: with it, it is as a rule in this window.
    if (!okno_pouzi() && w < 0 && znamy_nikde(pos)) return 0;
    if (od <= last) {
        uint32_t p = v_okne_najdi(k, uint32_t(od), uint32_t(last));
        if (p != NIKDE) {
            kod.ofs2n = uint16_t(p);
            return rychly_zmeraj(pos, kod.ofs2n);
        }
    }
    if (kod.sz2 < 5 || kod.ofs2 == 0) return 0;
    // A backward match is longer than VELVRA: it needs that many bytes from pos on, and
    // from its place in the window on.
    if (kod.sz1 - pos <= nast.VELVRA) return 0;
    int pod = std::min({kod.ofs2 - 2, last, int(kod.sz2) - int(nast.VELVRA) - 1});
    // A place longer than VELVRA is one where the VELVRA + 1 bytes from pos agree, and
    // where they agree the 5 do: the first such place is the backward search's, which the
    // sparse index of the windows, or the window's own index of runs, gives at once.
    bool riedko = mamriedky && kod.oldpt2 % nast.VELBUF == 0;
    if (riedko) znamy_teraz();
    if (riedko || mamdlhe) {
        uint32_t p = pod < 0  ? NIKDE
                     : riedko ? riedky_najdi(uint32_t(kod.oldpt2) / nast.VELBUF, pol.bf1, kod.sz1,
                                             pos, uint32_t(pod))
                              : okno_dlhe_najdi(pol.bf1 + pos, uint32_t(pod));
        if (p != NIKDE) {
            kod.ofs2n = uint16_t(p);
            return rychly_zmeraj(pos, kod.ofs2n);
        }
    } else
        for (uint32_t p = pod >= 0 ? v_okne_najdi(k, 0, uint32_t(pod)) : NIKDE; p != NIKDE;
             p = v_okne_dalej()) {
            uint16_t n = rychly_zmeraj(pos, uint16_t(p));
            if (n > nast.VELVRA) {
                kod.ofs2n = uint16_t(p);
                return n;
            }
        }
    int q = kod.ofs2 - 1;
    if (q > last) return 0;
    if (kod.bf2[q] != c) q++;
    if (q > last || kod.bf2[q] != c || kluc(kod.bf2 + q) != k) return 0;
    uint16_t n = rychly_zmeraj(pos, uint16_t(q));
    if (n <= nast.VELVRA) return 0;
    kod.ofs2n = uint16_t(q);
    return n;
}

void stavaj() {
    if (rejstrik_stavaj()) {
        mamindex = 1;
        mamdaleko = rejstrik_daleko();
        mamriedky = riedky_stavaj(obraz.data, obraz.len, nast.VELBUF, uint32_t(nast.VELVRA) + 1);
        sitko_stavaj();
    } else
        rozpocet = INT64_MAX; // no memory for it: the scan goes on for this file
}

// A large old file is read into its image and summed by parts side by side, each at its
// own place, and a large new file summed so: one thread reads and sums about 9 GB/s, and
// less where the image's fresh pages are slow to fault in.
constexpr int64_t OBRAZ_SUCASNE_OD = int64_t(4) << 20;

int64_t sucasne_od() {
    return ladenie.obrazsucasne >= 0 ? ladenie.obrazsucasne : OBRAZ_SUCASNE_OD;
}

} // namespace

// ---- The images ---------------------------------------------------------------------

uint32_t crcstary(int handle, int64_t len) {
    obraz.mam = mamindex = 0;
    mamriedky = mamdaleko = false;
    sitko_zabudni();
    int64_t most = ladenie.obrazmax >= 0 ? ladenie.obrazmax : int64_t(OBRAZMAX);
    if (ladenie.doslovne || len < 0 || len > most || !obraz_miesto(uint32_t(len)))
        return fcrc32(handle, pol.bf1, nast.VELBUF);
    // A file that changed since its length was taken is read the literal way.
    int ok = 0;
    uint32_t crc = len >= sucasne_od() ? fcrc32_sucasne(handle, obraz.data, len, &ok)
                                       : fcrc32_cely(handle, obraz.data, len, &ok);
    if (ok < 0) return CRC_START;
    if (ok == 0) return fcrc32(handle, pol.bf1, nast.VELBUF);
    obraz.mam = 1;
    obraz.len = uint32_t(len);
    oknopre = nullptr; // the image holds another file: no window of it is indexed
    zn.genpt = -1;
    prace = 0;
    rozpocet = ladenie.rozpocetpevny >= 0 ? ladenie.rozpocetpevny : 4 * int64_t(len) + 4096;
    return crc;
}

uint32_t crcnovy(int handle, int64_t len) {
    mamnovy = 0;
    uint32_t crc = 0;
    // A large one summed by parts side by side, as the old file's image is read (or, when
    // it changed or a read failed, the usual way, which tells it as before).
    if (!ladenie.doslovne && len > NOVYMAX && len >= sucasne_od() &&
        fcrc32_kusmi(handle, len, &crc)) {
        crc_readerr = 0;
        return crc;
    }
    if (ladenie.doslovne || len < 0 || len > NOVYMAX || !novy_miesto(uint32_t(len)))
        return fcrc32(handle, pol.bf1, nast.VELBUF);
    int ok = 0;
    crc = fcrc32_cely(handle, novobraz, len, &ok);
    if (ok < 0) return CRC_START;
    if (ok == 0) return fcrc32(handle, pol.bf1, nast.VELBUF);
    mamnovy = 1;
    novlen = uint32_t(len);
    novofs = 0;
    return crc;
}

int32_t citajnovy(int handle, uint8_t *buf, uint16_t n) {
    if (!mamnovy) return dos_read(handle, buf, n);
    uint32_t kus = novlen - novofs < n ? novlen - novofs : n;
    memcpy(buf, novobraz + novofs, kus);
    novofs += kus;
    return int32_t(kus);
}

int32_t citajnovy_na(int handle, uint8_t *buf, uint16_t n, int64_t pos) {
    if (!mamnovy) return dos_readat(handle, buf, n, pos);
    if (pos < 0 || pos > int64_t(novlen)) return -1;
    uint32_t kus = novlen - uint32_t(pos) < n ? novlen - uint32_t(pos) : n;
    memcpy(buf, novobraz + pos, kus);
    return int32_t(kus);
}

void rychly_koniec() {
    obraz.mam = mamnovy = mamindex = 0;
    mamriedky = mamdaleko = false;
    sitko_zabudni();
}

void rychly_reset() {
    rychly_koniec();
    znamy_reset();
    prace = rozpocet = 0;
    hl = Hladanie{};
    oknopre = nullptr;
}

void rychly_uvolni() {
    rychly_koniec();
    rejstrik_uvolni();
    riedky_uvolni();
    sitko_uvolni();
    dos_free(novobraz);
    novobraz = nullptr;
    novkap = 0;
}

// ---- The window and the search ------------------------------------------------------

void rychly_okno(int32_t pos) {
    kod.oldpt2 = pos;
    kod.ofs2 = 0;
    uint32_t zac = uint32_t(pos);
    kod.sz2 = zac >= obraz.len
                  ? 0
                  : uint16_t(obraz.len - zac < nast.VELBUF ? obraz.len - zac : nast.VELBUF);
    kod.bf2 = obraz.data + (zac < obraz.len ? zac : obraz.len);
    sitko_nasleduj(pos, kod.sz2);
}

uint16_t rychly_hladaj(uint16_t pos) {
    if (!mamindex && prace >= rozpocet) stavaj();
    return mamindex ? hladaj_rejstrikom(pos, pol.bf1[pos]) : hladaj_skenom(pos, pol.bf1[pos]);
}

// ---- For the jumps of the search cycle (skok.cpp) -------------------------------------

bool rychly_mamindex() {
    return mamindex != 0;
}

uint32_t rychly_najdi(uint64_t k, uint32_t lo, uint32_t hi) {
    return rejstrik_najdi(hl, k, lo, hi);
}

// A sequence in many places of the old file, as the words of text are, is as a rule
// found in the window soon, and its look-up searches a large bucket, each of its steps a
// wait on memory: on rewritten text these look-ups took a sixth of the search. A sequence
// in few places is asked of the index, which answers in a step or two.
bool rychly_husty(uint64_t k, int32_t bajtov) {
    int64_t t = ladenie.sitkohusto >= 0 ? std::min<int64_t>(ladenie.sitkohusto, 1 << 30) : HUSTO;
    return uint64_t(rejstrik_odhad(k)) * uint64_t(bajtov) * 16 >= uint64_t(t) * obraz.len;
}
