// The jumps of the fast path's search cycle: where the literal encoder would move window
// by window and find nothing, the index tells at once which window it stops in, and the
// cycles that can only give new data are made one after the other.
#include <cstdint>

#include "create/create.h"
#include "create/pravidla.h"
#include "create/rychly.h"
#include "create/rychly_vnutro.h"
#include "create/sitko.h"
#include "create/znamy.h"
#include "diffile/ladenie.h"
#include "run/run.h"

namespace {

// ---- Jumps of the search cycle ------------------------------------------------------

uint32_t dlzkaokna(int32_t w) {
    uint32_t zac = uint32_t(w) * nast.VELBUF;
    return obraz.len - zac < nast.VELBUF ? obraz.len - zac : nast.VELBUF;
}

// The first window w in [od, po] where the sequence k lies at a position the forward
// search of a moved window looks at (1 .. its length - 5), or -1.
int32_t prvevokne(uint64_t k, int32_t od, int32_t po) {
    if (od > po) return -1;
    uint32_t lo = uint32_t(od) * nast.VELBUF + 1;
    uint32_t hi = uint32_t(po) * nast.VELBUF + dlzkaokna(po) - KLUC;
    for (;;) {
        uint32_t p = rychly_najdi(k, lo, hi);
        if (p == NIKDE) return -1;
        int32_t w = int32_t(p / nast.VELBUF);
        uint32_t o = p % nast.VELBUF;
        if (o == 0)
            lo = p + 1;
        else if (o + KLUC > dlzkaokna(w))
            lo = uint32_t(w + 1) * nast.VELBUF + 1;
        else
            return w;
        if (lo > hi) return -1;
    }
}

// Bytes a jump scans for a sequence in one window, and the bytes of the stretches still to
// go it scans rather than ask the index, after that.
constexpr int64_t SKOK_SKEN = 1024;
constexpr int64_t SKOK_ZVYSNE = 4096;

// Whether one of the VELPRE new sequences at ofs1 lies in window w where the forward
// search of a moved window looks (1 .. its length - 5): the windows' filter tells where
// to scan.
bool vokne_sitkom(int32_t w) {
    uint32_t len = dlzkaokna(w);
    if (len < uint32_t(KLUC) + 1) return false;
    const uint8_t *okno = obraz.data + uint32_t(w) * nast.VELBUF;
    // Their filter words are asked for at once: each is a miss of the caches.
    for (uint32_t j = 0; j < 16 && j < nast.VELPRE && kod.sz1 - (pol.ofs1 + j) >= uint32_t(KLUC);
         j++)
        sitko_priprav(w, sitko_mix(kluc(pol.bf1 + pol.ofs1 + j)));
    for (uint32_t j = 0; j < nast.VELPRE && kod.sz1 - (pol.ofs1 + j) >= uint32_t(KLUC); j++) {
        // Whether it is anywhere in the old file is not asked: the filter tells as much
        // at one look, and a look-up of its sequence costs more.
        uint16_t q = uint16_t(pol.ofs1 + j);
        uint64_t x = sitko_mix(kluc(pol.bf1 + q));
        if (!sitko_mozno(w, x)) continue;
        // The stretches the filter lets through are scanned while that is cheaper than
        // a look-up in the index, which tells the rest.
        // With the index on disk every stretch is scanned: a read from disk costs more.
        int32_t zvysok = 0, last = int32_t(len) - KLUC;
        int64_t sken = rejstrik_daleko() ? INT64_MAX : SKOK_SKEN;
        int64_t zvysne = ladenie.sitkozvysne >= 0 ? ladenie.sitkozvysne : SKOK_ZVYSNE;
        if (sitko_vpred(w, x, okno, 1, last, pol.bf1 + q, sken, zvysne, &zvysok) >= 0) return true;
        if (zvysok <= last && rychly_husty(kluc(pol.bf1 + q), last - zvysok + 1)) {
            if (sitko_vpred(w, x, okno, zvysok, last, pol.bf1 + q, INT64_MAX, INT64_MAX, &zvysok) >=
                0)
                return true;
            continue;
        }
        uint32_t zac = uint32_t(w) * nast.VELBUF;
        if (zvysok <= last &&
            rychly_najdi(kluc(pol.bf1 + q), zac + uint32_t(zvysok), zac + uint32_t(last)) != NIKDE)
            return true;
    }
    return false;
}

// Windows a jump tries one by one with the filter before it asks the index: in text the
// cycle mostly stops in the next window, where a look-up of a common sequence in the
// whole file's index costs more than the filter and a short scan. In binaries and random
// data the filter lets many sequences through falsely, and each further window tried
// costs more than the look-ups.
constexpr int32_t SITKO_OKNA = 2;

// The first window of [od, po] that one of the VELPRE new sequences at ofs1 is in, or -1.
int32_t prvezhodne(int32_t od, int32_t po) {
    if (sitko_okien() > po) {
        int32_t okna = ladenie.sitkookna >= 0 ? ladenie.sitkookna : SITKO_OKNA;
        for (int32_t n = 0; n < okna && od <= po; n++, od++)
            if (vokne_sitkom(od)) return od;
        if (od > po) return -1;
    }
    int32_t naj = -1;
    for (uint32_t j = 0; j < nast.VELPRE && kod.sz1 - (pol.ofs1 + j) >= uint32_t(KLUC); j++) {
        if (znamy_nikde(uint16_t(pol.ofs1 + j))) continue;
        int32_t w = prvevokne(kluc(pol.bf1 + pol.ofs1 + j), od, naj < 0 ? po : naj - 1);
        if (w >= 0) naj = w;
        if (naj == od) break;
    }
    return naj;
}

} // namespace

// A search cycle that begins in window c over new data whose VELPRE sequences are
// nowhere in the old file and do not continue the last copy: the scan misses them,
// the moves go round to the window before c, the scan misses them there too, and the
// cycle ends with them written as new data. Such cycles are made here one after the
// other, each in a few steps; the first that could go otherwise is left to the scan.
void rychly_cykly() {
    uint32_t ww = uint32_t(pocetokien());
    uint32_t c = uint32_t(kod.oldpt2) / nast.VELBUF; // the window the cycle begins in
    if (!rychly_mamindex() || ww < 2 || c * nast.VELBUF != uint32_t(kod.oldpt2)) return;
    while (kod.stoppt == kod.oldpt2 && kod.presuny == 0 &&
           uint32_t(pol.ofs1) + nast.VELPRE + KLUC - 1 <= kod.sz1) {
        // A position whose scan takes a match that continues the last copy, long enough
        // to be written as a record, ends the run (the window's side asked once for all).
        if (kod.ofs2 + 2 < kod.sz2) {
            uint8_t c0 = kod.bf2[kod.ofs2];
            for (uint32_t j = 0; j < nast.VELPRE; j++)
                if (pol.bf1[pol.ofs1 + j] == c0 &&
                    rychly_zmeraj(uint16_t(pol.ofs1 + j), kod.ofs2) >= USABLE_MIN)
                    return;
        }
        // So does one whose sequence may be in the old file (nikde); the usual answer,
        // known and nowhere, is read straight away.
        for (uint32_t j = 0; j < nast.VELPRE; j++) {
            uint16_t q = uint16_t(pol.ofs1 + j);
            if (!znamy_nikde_uz(q) && !znamy_nikde(q)) return;
        }
        c = (c == 0 ? ww : c) - 1;
        pol.pozs = int32_t(c * nast.VELBUF);
        rychly_okno(pol.pozs);
        kopiruj(nast.VELPRE);
        kod.stoppt = kod.oldpt2;
    }
}

// The literal encoder would move window by window from the current one towards the
// one before kod.stoppt, scanning VELPRE positions in each: in a moved window only the
// forward search from position 1 can match. So the first window of that stretch that
// holds one of the VELPRE sequences is where it stops; when none does, it goes to the
// last window of the stretch and ends the cycle there. Nothing is written on the way.
int32_t rychly_skok(int32_t next, int32_t *presunov) {
    if (!rychly_mamindex()) return next;
    int32_t ww = pocetokien();
    int32_t c = int32_t(uint32_t(kod.oldpt2) / nast.VELBUF);
    int32_t s = int32_t(uint32_t(kod.stoppt) / nast.VELBUF);
    int32_t posledne = (s + ww - 1) % ww;
    if (next != (c + 1) % ww * int32_t(nast.VELBUF)) return next; // not the fixed stretches
    int32_t w = -1;
    if (s > c) {
        w = prvezhodne(c + 1, s - 1);
    } else {
        w = prvezhodne(c + 1, ww - 1);
        if (w < 0) w = prvezhodne(0, s - 1);
    }
    if (w < 0) w = posledne;
    *presunov = (w - c + ww) % ww; // the moves of the literal encoder it stands for
    // After a cycle the next scan starts with the first byte of this window.
    __builtin_prefetch(obraz.data + uint32_t(w) * nast.VELBUF);
    return w * int32_t(nast.VELBUF);
}
