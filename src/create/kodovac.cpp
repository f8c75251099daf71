// The block encoder and the match search: the new file's buffer bf1 as data records,
// copies from the old-file window bf2 wherever the search finds the bytes there.
//
// The choices made here are part of the stored format (the same trees and settings
// must give the same difference file), so this is a plain transcription of the
// algorithm, step by step, and the reference any faster encoder is checked against.
// Where the fast path may take a step a cheaper way, the step goes through vyber.h.
//
//   the window          citajbf2_disk, pocetokien, dalsiokno
//   records             kopiruj, starezaznam, zhoda
//   spracbf1            the scan of one buffer
//   najdivbf2           continuation, forward search, backward search
#include <cstdio>
#include <cstring>

#include "create/create.h"
#include "create/pravidla.h"
#include "create/vyber.h"
#include "diffile/format.h"
#include "dos/dos.h"
#include "run/run.h"

Kodovac kod;

namespace {

// ---- The window ---------------------------------------------------------------------

// VELPRE positions missed in the current window: move to the next window, or, when
// the cycle is round, give the k bytes out as new data.
void dalsiokno(uint16_t k) {
    int64_t next = int64_t(kod.oldpt2) + kod.sz2;
    // The length was read once at open; a file that shrank since, or a read that gave
    // nothing, must still wrap to the start instead of running on past the end.
    if (next >= kod.starylen || kod.sz2 == 0) next = 0;
    if (next != kod.stoppt && kod.presuny < pocetokien()) {
        int32_t presunov = 1;
        next = presun_kam(int32_t(next), &presunov);
        kod.presuny += presunov;
        pol.pozs = int32_t(next);
        citajbf2(int32_t(next));
    } else {
        kopiruj(k);
        kod.stoppt = kod.oldpt2;
        kod.presuny = 0;
    }
}

// ---- Records ------------------------------------------------------------------------

void starezaznam(uint16_t len, int32_t shift) {
    uint8_t rec[6];
    if (shift == 0) {
        put16(rec, uint16_t(TAG_OLD + len));
        dif_put(rec, 2);
    } else if (shift >= -32768 && shift <= 32767) {
        put16(rec, uint16_t(TAG_OLD16 + len));
        put16(rec + 2, uint16_t(shift));
        dif_put(rec, 4);
    } else {
        put16(rec, uint16_t(TAG_OLD32 + len));
        put32(rec + 2, uint32_t(shift));
        dif_put(rec, 6);
    }
}

// The match of n bytes at bf2[ofs2n] for the bytes at bf1[ofs1].
void zhoda(uint16_t n) {
    int32_t from = int32_t(int64_t(kod.oldpt2) + kod.ofs2n);
    int32_t shift = from - kod.oldpt;
    if (nast.full) zapis_stare(uint32_t(pol.newpt + pol.ofs1), shift, n, from);
    pol.ofs1 = uint16_t(pol.ofs1 + n);
    teplomer();
    kod.ofs2 = uint16_t(kod.ofs2n + n);
    kod.oldpt = int32_t(int64_t(kod.oldpt2) + kod.ofs2);
    pol.pozs = kod.oldpt;
    kod.stoppt = kod.oldpt2;
    kod.presuny = 0;
    starezaznam(n, shift);
}

// One scan from ofs1: matches are written as they are found; returns the count of
// unmatched positions it stopped with.
uint16_t skenuj() {
    uint16_t k = 0;
    while (k < kod.sz1 - pol.ofs1 && k < nast.VELPRE) {
        uint16_t n = najdivbf2(uint16_t(pol.ofs1 + k));
        if (n < USABLE_MIN) {
            k++;
            continue;
        }
        if (k > 0) {
            kopiruj(k);
            k = 0;
        }
        zhoda(n);
    }
    return k;
}

// ---- The match search ---------------------------------------------------------------

} // namespace

// Length of the match of bf1[pos..] at bf2[p], whose first bytes are known to agree.
uint16_t zmeraj_doslovne(uint16_t pos, uint16_t p) {
    uint32_t most = uint32_t(kod.sz1 - pos - 1);
    if (most > MAX_RECORD - 1u) most = MAX_RECORD - 1u;
    if (most > uint32_t(kod.sz2 - p - 1)) most = uint32_t(kod.sz2 - p - 1);
    uint32_t i = 1;
    while (i <= most && pol.bf1[pos + i] == kod.bf2[p + i]) i++;
    return uint16_t(i);
}

namespace {

// The first p in bf2[s .. sz2 - 5] with bf2[p] == c, or -1.
int najdi_bajt(int s, uint8_t c) {
    int last = int(kod.sz2) - 1 - END_MARGIN;
    if (s > last) return -1;
    const void *hit = memchr(kod.bf2 + s, c, size_t(last - s + 1));
    return hit ? int(static_cast<const uint8_t *>(hit) - kod.bf2) : -1;
}

} // namespace

int32_t pocetokien() {
    int64_t n = (kod.starylen + nast.VELBUF - 1) / nast.VELBUF;
    return n < 1 ? 1 : int32_t(n);
}

void citajbf2_disk(int32_t pos) {
    kod.bf2 = kod.bf2buf;
    kod.oldpt2 = pos;
    kod.ofs2 = 0;
    kod.sz2 = 0;
    if (dos_seek(pol.stary, pos) != pos) {
        kod.starychyba = 1;
        return;
    }
    int32_t got = dos_read(pol.stary, kod.bf2, nast.VELBUF);
    if (got < 0) {
        kod.starychyba = 1;
        return;
    }
    kod.sz2 = uint16_t(got);
}

void zapis_nove(uint32_t newpos, uint16_t len) {
    char line[48];
    snprintf(line, sizeof line, "%05lx: new %d\n", (unsigned long)newpos, int(len));
    zapis(line);
}

void zapis_stare(uint32_t newpos, int32_t shift, uint16_t n, int32_t from) {
    char line[96];
    snprintf(line, sizeof line, "%05lx: shft %-ld, old %d from %05lx\n", (unsigned long)newpos,
             long(shift), int(n), (unsigned long)uint32_t(from));
    zapis(line);
}

void kopiruj(uint16_t len) {
    uint8_t word[2];
    put16(word, len);
    dif_put(word, 2);
    dif_put(pol.bf1 + pol.ofs1, len);
    if (nast.full) zapis_nove(uint32_t(pol.newpt + pol.ofs1), len);
    pol.ofs1 = uint16_t(pol.ofs1 + len);
    teplomer();
}

void spracbf1() {
    pol.ofs1 = 0;
    if (pol.stary == -1) {
        while (pol.ofs1 < kod.sz1)
            kopiruj(kod.sz1 - pol.ofs1 < MAX_RECORD ? uint16_t(kod.sz1 - pol.ofs1) : MAX_RECORD);
        return;
    }
    if (kod.sz2 == 0) citajbf2(kod.oldpt);
    kod.stoppt = kod.oldpt2;
    kod.presuny = 0;
    while (pol.ofs1 < kod.sz1) {
        cykly_naraz();
        uint16_t k = skenuj();
        if (k == 0) continue; // the buffer is done
        if (k < nast.VELPRE)
            kopiruj(k); // the tail of the buffer; the window stays
        else
            dalsiokno(k);
    }
}

uint16_t najdivbf2(uint16_t pos) {
    int r = kod.sz1 - pos;
    uint8_t c = pol.bf1[pos];
    if (r < CONT_MIN) return 0;

    // Continuation: right behind the last copy, while the window has not moved.
    if (kod.ofs2 + 2 < kod.sz2 && kod.stoppt == kod.oldpt2 && kod.bf2[kod.ofs2] == c) {
        uint16_t n = zmeraj(pos, kod.ofs2);
        if (n >= CONT_MIN) {
            kod.ofs2n = kod.ofs2;
            return n;
        }
    }
    if (r < FORWARD_MIN) return 0;
    return hladaj_v_okne(pos);
}

uint16_t hladaj_doslovne(uint16_t pos) {
    uint8_t c = pol.bf1[pos];
    // Forward search: further on in the window.
    for (int s = kod.ofs2 + 1; s + END_MARGIN < kod.sz2;) {
        int p = najdi_bajt(s, c);
        if (p < 0) break;
        uint16_t n = zmeraj_doslovne(pos, uint16_t(p));
        if (n >= FORWARD_MIN) {
            kod.ofs2n = uint16_t(p);
            return n;
        }
        s = p + 1;
    }
    if (kod.sz2 < FORWARD_MIN) return 0;

    // Backward search: from the window's start, only for long matches.
    for (int s = 0; s < kod.ofs2;) {
        int p = najdi_bajt(s, c);
        if (p < 0) return 0;
        uint16_t n = zmeraj_doslovne(pos, uint16_t(p));
        if (n > nast.VELVRA) {
            kod.ofs2n = uint16_t(p);
            return n;
        }
        s = p + 1;
    }
    return 0;
}
