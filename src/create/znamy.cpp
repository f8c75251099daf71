// What is known of the sequences of the current buffer of the new file (znamy.h).
#include "create/znamy.h"

#include <algorithm>
#include <cstring>

#include "create/create.h"
#include "create/rejstrik.h"
#include "create/riedky.h"
#include "create/rychly_vnutro.h"
#include "dos/dos.h"

uint32_t znamy_stav[65536];
Znamy zn;

namespace {

constexpr uint32_t DAVKA = 16;      // misses in a row before sequences are looked up together
constexpr uint32_t DAVKAMAX = 1024; // sequences looked up together at most

// Looks up the sequences at bf1[od .. po) (DAVKAMAX at most) not known yet, and gives the last
// position known to be in the old file (-1: none). The filter words are asked for a few positions
// ahead of the one decided, so that the look-ups wait on memory side by side; the few the filter
// lets through are then looked up in the index the same way: their buckets are asked for, then
// their entries, then each is decided. A part that runs beside others (sucasne) leaves undecided a
// position whose look-up would sort a bucket.
int64_t rozhodni(uint32_t od, uint32_t po, bool sucasne) {
    constexpr uint32_t VPRED = 24; // filter words asked for ahead of the one read
    constexpr uint32_t KRUH = 32;  // hashes of the positions asked for, by position
    static_assert(KRUH > VPRED);
    uint32_t moze[DAVKAMAX]; // positions the filter lets through
    uint32_t nmoze = 0;
    uint32_t hashe[KRUH];
    auto priprav = [&](uint32_t p) {
        uint32_t h = rejstrik_hash(kluc(pol.bf1 + p));
        hashe[p % KRUH] = h;
        rejstrik_sito_priprav(h);
    };
    for (uint32_t p = od; p < po && p < od + VPRED; p++)
        if (!znamy_je(p)) priprav(p);
    int64_t posledny = -1; // the last position known to be in the old file
    for (uint32_t p = od; p < po; p++) {
        if (p + VPRED < po && !znamy_je(p + VPRED)) priprav(p + VPRED);
        if (znamy_je(p)) { // else its hash was taken when it was asked for
            if (!(znamy_stav[p] & 1)) posledny = p;
            continue;
        }
        if (rejstrik_mozno_h(hashe[p % KRUH]))
            moze[nmoze++] = p;
        else
            znamy_stav[p] = zn.generacia << 1 | 1;
    }
    if (nmoze > 1)
        for (int krok = 1; krok <= 2; krok++)
            for (uint32_t i = 0; i < nmoze; i++) rejstrik_priprav(kluc(pol.bf1 + moze[i]), krok);
    for (uint32_t i = 0; i < nmoze; i++) {
        uint32_t p = moze[i];
        // Whether it is anywhere is told by a short walk as a rule; a look-up of its first
        // place walks each of its streams to its own first place, in an index of the even
        // positions at times all of a common half's many places.
        int je = rejstrik_je(kluc(pol.bf1 + p));
        if (je < 0 && !sucasne) je = rychly_najdi(kluc(pol.bf1 + p), 0, obraz.len) != NIKDE;
        if (je < 0) continue;
        znamy_stav[p] = zn.generacia << 1 | uint32_t(je == 0);
        if (je && p > posledny) posledny = p;
    }
    return posledny;
}

void zisti(uint32_t od, uint32_t po) {
    int64_t posledny = rozhodni(od, po, false);
    // The misses in a row go on through the range, or start again after the last hit.
    zn.chybaju = posledny < 0 ? zn.chybaju + (po - od) : po - 1 - uint32_t(posledny);
}

// Deep in new data that is not in the old file, the rest of the buffer is looked up by
// parts side by side: a look-up waits on memory, and each processor waits on its own.
// Misses in a row before the parts start, and positions they are given at least (fewer
// cost less than starting them).
constexpr uint32_t SUCASNE_OD = 8192;
constexpr int SUCASNE_PASY = 8; // parts at most: one that waits for a busy processor holds up all
uint32_t kusod = 0, kuspo = 0;  // the positions of the parts
int kusy = 1;

void rozhodni_kus(int t) {
    uint32_t n = kuspo - kusod;
    uint32_t od = kusod + uint32_t(uint64_t(n) * uint32_t(t) / uint32_t(kusy));
    uint32_t po = kusod + uint32_t(uint64_t(n) * uint32_t(t + 1) / uint32_t(kusy));
    for (uint32_t s = od; s < po; s += DAVKAMAX) rozhodni(s, std::min(po, s + DAVKAMAX), true);
}

} // namespace

void znamy_teraz() {
    if (zn.genpt == pol.newpt && zn.generacia != 0x7FFFFFFF) return;
    if (zn.generacia == 0x7FFFFFFF) {
        memset(znamy_stav, 0, sizeof znamy_stav);
        zn.generacia = 0;
    }
    zn.generacia++;
    zn.genpt = pol.newpt;
    riedky_zabudni();
}

// Looks up the sequence at bf1[pos] and, within new data that is not in the old file,
// the ones after it: each is asked for sooner or later, when the scan has missed long
// enough to jump. The longer the data not in the old file has gone on, the more are
// looked up at once, about as many as have been missed: what is looked up in vain
// when it ends is never much more than what was needed. A new buffer starts a new
// generation.
void znamy_zisti(uint16_t pos) {
    znamy_teraz();
    if (znamy_je(pos)) return;
    uint32_t koniec = uint32_t(kod.sz1) - KLUC + 1;
    uint32_t dokial = uint32_t(std::min<uint64_t>(koniec, pos + uint64_t(4) * zn.chybaju));
    if (zn.chybaju >= SUCASNE_OD && dokial - pos >= SUCASNE_OD &&
        (kusy = std::min(pasy_najviac(), SUCASNE_PASY)) > 1) {
        kusod = pos;
        kuspo = dokial;
        dos_parallel(rozhodni_kus, kusy);
        // What the parts left, and the misses in a row.
        for (uint32_t s = kusod; s < kuspo; s += DAVKAMAX) zisti(s, std::min(kuspo, s + DAVKAMAX));
        return;
    }
    uint32_t kolko = zn.chybaju < DAVKA ? 1 : zn.chybaju < 4 * DAVKA ? 4 * DAVKA : zn.chybaju;
    // An index on disk costs a read for each look-up ahead that turns out not needed:
    // only a long run of misses is looked up ahead, a quarter of its length.
    if (rejstrik_daleko()) kolko = zn.chybaju < 4 * DAVKA ? 1 : zn.chybaju / 4;
    if (kolko > DAVKAMAX) kolko = DAVKAMAX;
    zisti(pos, std::min(koniec, pos + kolko));
}

void znamy_reset() {
    memset(znamy_stav, 0, sizeof znamy_stav);
    zn.generacia = 0;
    zn.genpt = -1;
    zn.chybaju = 0;
}
