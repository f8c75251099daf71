// The block encoder and the match search: the new file's buffer bf1 as data records,
// copies from the old-file window bf2 wherever the search finds the bytes there.
//
// The choices made here are part of the stored format (the same trees and settings
// must give the same difference file), so this is a plain transcription of the
// algorithm, step by step, and the reference any faster encoder is checked against.
//
//   the window          citajbf2, dalsiokno
//   records             kopiruj, starezaznam
//   spracbf1            the scan of one buffer
//   najdivbf2           continuation, forward search, backward search
#include <cstdio>
#include <cstring>

#include "create/create.h"
#include "diffile/format.h"
#include "dos/dos.h"
#include "run/run.h"

uint8_t *bf2 = nullptr;
uint16_t sz1 = 0;
uint16_t sz2 = 0;
int32_t oldpt2 = 0;
uint16_t ofs2 = 0;
uint16_t ofs2n = 0;
int32_t oldpt = 0;
int32_t stoppt = 0;
int64_t starylen = 0;
int32_t presuny = 0;
int starychyba = 0;

namespace {

constexpr uint16_t CONT_MIN = 3;    // shortest match taken right behind the last copy
constexpr uint16_t FORWARD_MIN = 5; // shortest match taken by the forward search
constexpr uint16_t END_MARGIN = 4;  // the last positions of the window no look-up starts at
constexpr uint16_t USABLE_MIN = 4;  // shortest match the encoder turns into a record

// ---- The window ---------------------------------------------------------------------

// Windows the old file is cut into; a search cycle tries each of them at most once.
int32_t pocetokien() {
    int64_t n = (starylen + VELBUF - 1) / VELBUF;
    return n < 1 ? 1 : int32_t(n);
}

// VELPRE positions missed in the current window: move to the next window, or, when
// the cycle is round, give the k bytes out as new data.
void dalsiokno(uint16_t k) {
    int64_t next = int64_t(oldpt2) + sz2;
    // The length was read once at open; a file that shrank since, or a read that gave
    // nothing, must still wrap to the start instead of running on past the end.
    if (next >= starylen || sz2 == 0) next = 0;
    if (next != stoppt && presuny < pocetokien()) {
        if (mamobraz) next = rychly_skok(int32_t(next));
        presuny++;
        pozs = int32_t(next);
        citajbf2(int32_t(next));
    } else {
        kopiruj(k);
        stoppt = oldpt2;
        presuny = 0;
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
    int32_t from = int32_t(int64_t(oldpt2) + ofs2n);
    int32_t shift = from - oldpt;
    if (full) {
        char line[96];
        snprintf(line, sizeof line, "%05lx: shft %-ld, old %d from %05lx\n",
                 (unsigned long)uint32_t(newpt + ofs1), long(shift), int(n),
                 (unsigned long)uint32_t(from));
        zapis(line);
    }
    ofs1 = uint16_t(ofs1 + n);
    teplomer();
    ofs2 = uint16_t(ofs2n + n);
    oldpt = int32_t(int64_t(oldpt2) + ofs2);
    pozs = oldpt;
    stoppt = oldpt2;
    presuny = 0;
    starezaznam(n, shift);
}

// One scan from ofs1: matches are written as they are found; returns the count of
// unmatched positions it stopped with.
uint16_t skenuj() {
    uint16_t k = 0;
    while (k < sz1 - ofs1 && k < VELPRE) {
        uint16_t n = najdivbf2(uint16_t(ofs1 + k));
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

// Length of the match of bf1[pos..] at bf2[p], whose first bytes are known to agree.
uint16_t zmeraj(uint16_t pos, uint16_t p) {
    uint32_t most = uint32_t(sz1 - pos - 1);
    if (most > MAX_RECORD - 1u) most = MAX_RECORD - 1u;
    if (most > uint32_t(sz2 - p - 1)) most = uint32_t(sz2 - p - 1);
    uint32_t i = 1;
    while (i <= most && bf1[pos + i] == bf2[p + i]) i++;
    return uint16_t(i);
}

// The first p in bf2[s .. sz2 - 5] with bf2[p] == c, or -1.
int hladaj(int s, uint8_t c) {
    int last = int(sz2) - 1 - END_MARGIN;
    if (s > last) return -1;
    const void *hit = memchr(bf2 + s, c, size_t(last - s + 1));
    return hit ? int(static_cast<const uint8_t *>(hit) - bf2) : -1;
}

} // namespace

void citajbf2(int32_t pos) {
    if (mamobraz) {
        rychly_okno(pos);
        return;
    }
    oldpt2 = pos;
    ofs2 = 0;
    sz2 = 0;
    if (dos_seek(stary, pos) != pos) {
        starychyba = 1;
        return;
    }
    int32_t got = dos_read(stary, bf2, VELBUF);
    if (got < 0) {
        starychyba = 1;
        return;
    }
    sz2 = uint16_t(got);
}

void kopiruj(uint16_t len) {
    uint8_t word[2];
    put16(word, len);
    dif_put(word, 2);
    dif_put(bf1 + ofs1, len);
    if (full) {
        char line[48];
        snprintf(line, sizeof line, "%05lx: new %d\n", (unsigned long)uint32_t(newpt + ofs1),
                 int(len));
        zapis(line);
    }
    ofs1 = uint16_t(ofs1 + len);
    teplomer();
}

void spracbf1() {
    ofs1 = 0;
    if (stary == -1) {
        while (ofs1 < sz1) kopiruj(sz1 - ofs1 < MAX_RECORD ? uint16_t(sz1 - ofs1) : MAX_RECORD);
        return;
    }
    if (sz2 == 0) citajbf2(oldpt);
    stoppt = oldpt2;
    presuny = 0;
    while (ofs1 < sz1) {
        if (mamobraz) rychly_cykly();
        uint16_t k = skenuj();
        if (k == 0) continue; // the buffer is done
        if (k < VELPRE)
            kopiruj(k); // the tail of the buffer; the window stays
        else
            dalsiokno(k);
    }
}

uint16_t najdivbf2(uint16_t pos) {
    if (mamobraz) return rychly_najdi(pos);
    int r = sz1 - pos;
    uint8_t c = bf1[pos];
    if (r < 3) return 0;

    // Continuation: right behind the last copy, while the window has not moved.
    if (ofs2 + 2 < sz2 && stoppt == oldpt2 && bf2[ofs2] == c) {
        uint16_t n = zmeraj(pos, ofs2);
        if (n >= CONT_MIN) {
            ofs2n = ofs2;
            return n;
        }
    }
    if (r < 5) return 0;

    // Forward search: further on in the window.
    for (int s = ofs2 + 1; s + END_MARGIN < sz2;) {
        int p = hladaj(s, c);
        if (p < 0) break;
        uint16_t n = zmeraj(pos, uint16_t(p));
        if (n >= FORWARD_MIN) {
            ofs2n = uint16_t(p);
            return n;
        }
        s = p + 1;
    }
    if (sz2 < 5) return 0;

    // Backward search: from the window's start, only for long matches.
    for (int s = 0; s < ofs2;) {
        int p = hladaj(s, c);
        if (p < 0) return 0;
        uint16_t n = zmeraj(pos, uint16_t(p));
        if (n > VELVRA) {
            ofs2n = uint16_t(p);
            return n;
        }
        s = p + 1;
    }
    return 0;
}
