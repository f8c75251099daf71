// The parts of a batch of records in mode U: the walks of their chains and their copies
// (see davka.cpp for how they fit together).
#include "update/davka.h"

#include <cstring>

#include "diffile/crc.h"
#include "diffile/prenes.h"

namespace davka {

void vlastna(Davka &dav, int j) {
    Cast &c = dav.cast[j];
    const uint8_t *p = c.od;
    Sucty s;
    c.znamok = 0;
    c.pocet = 0;
    c.posledny_posun = -1;
    c.vstoji = false;
    while (p < c.po) {
        if (c.pocet < uint64_t(dav.znamok)) {
            c.znamka[c.znamok] = p;
            c.pred[c.znamok++] = s;
        }
        Rec r;
        uint32_t d = zaznam(p, dav.kon, r);
        if (d == 0) {
            c.vstoji = true;
            break;
        }
        if (r.shift != 0) c.posledny_posun = int64_t(c.pocet);
        pridaj(s, r);
        c.pocet++;
        p += d;
    }
    c.sucty = s;
    c.vvon = p;
}

// The true chain enters part j at p, where it left the part before; it is walked until
// it meets a record of the part's own chain (the rest is known), stops, or leaves the part.
void pravdiva(Davka &dav, int j, const uint8_t *p) {
    Cast &c = dav.cast[j];
    Sucty s;
    uint32_t k = 0;
    for (;;) {
        if (p >= c.po) {
            c.pravda = s, c.von = p, c.stoji = false;
            return;
        }
        while (k < c.znamok && c.znamka[k] < p) k++;
        if (k < c.znamok && c.znamka[k] == p) {
            const Sucty &a = c.pred[k];
            Sucty zvysok{c.sucty.nova - a.nova, c.sucty.dlz - a.dlz, c.sucty.old - a.old,
                         c.posledny_posun >= int64_t(k)};
            c.pravda = spolu(s, zvysok), c.von = c.vvon, c.stoji = c.vstoji;
            return;
        }
        Rec r;
        uint32_t d = zaznam(p, dav.kon, r);
        if (d == 0) {
            c.pravda = s, c.von = p, c.stoji = true;
            return;
        }
        pridaj(s, r);
        p += d;
    }
}

void prejdi_vlastnu(Davka &dav, int j) {
    vlastna(dav, j);
    if (j == 0) {
        Cast &c = dav.cast[0];
        c.pravda = c.sucty, c.von = c.vvon, c.stoji = c.vstoji;
    }
}

// ---- The copies ----------------------------------------------------------------------

// Part j's records from its true start, each one checked against what it copies and
// where: a record that passes the new size, does not fit the buffer or copies from
// outside the image ends the part, and with it the batch. The records are read a block
// at a time, the lines they copy from asked for as they are read, and copied while the
// next block is read. A record of PLNY bytes or fewer moves as one block of PLNY bytes
// when that stays inside the part's stretch of the buffer and inside what it is taken
// from.
constexpr int BLOK = 128;
struct Kopia {
    const uint8_t *od;
    uint64_t kam;
    uint32_t len; // with PLNY_BLOK when it moves as a block
};
constexpr uint32_t PLNY_BLOK = 1u << 31;

// Reads up to BLOK records of part c from *p on; how many. *koniec: the part ends there.
inline int citaj_blok(Davka &dav, Cast &c, const uint8_t *&p, Stav &s, Kopia *q, bool *koniec) {
    const uint8_t *const img = dav.img;
    const int64_t imglen = dav.imglen;
    int n = 0;
    for (; n < BLOK; n++) {
        if (p >= c.po) return *koniec = true, n;
        Rec r;
        uint32_t d = zaznam(p, dav.kon, r);
        if (d == 0) return c.dalej = orezany(p, dav.kon), *koniec = true, n;
        if (r.len > dav.velkost - s.nova) return c.dalej = false, *koniec = true, n;
        if (s.out + r.len > dav.room) return *koniec = true, n;
        const uint8_t *od;
        bool blok;
        if (r.nove) {
            od = p + 2;
            blok = dav.kon - od >= PLNY;
        } else {
            uint32_t from = s.old + uint32_t(r.shift);
            int64_t at = r.shift != 0 ? int64_t(int32_t(from)) : s.ip;
            if (at < 0 || at > imglen || imglen - at < r.len)
                return c.dalej = false, *koniec = true, n;
            od = img + at;
            blok = imglen - at >= PLNY;
            s.ip = at + r.len;
            s.old = from + r.len;
            __builtin_prefetch(od);
            __builtin_prefetch(od + PLNY - 1);
        }
        blok = blok && r.len <= PLNY && s.out + PLNY <= c.kraj;
        q[n] = Kopia{od, s.out, r.len | (blok ? PLNY_BLOK : 0)};
        s.out += r.len;
        s.nova += r.len;
        p += d;
    }
    return n;
}

inline void kopiruj_blok(uint8_t *const buf, const Kopia *q, int n) {
    for (int i = 0; i < n; i++) {
        if (q[i].len & PLNY_BLOK) {
            uint8_t t[PLNY];
            memcpy(t, q[i].od, PLNY);
            memcpy(buf + q[i].kam, t, PLNY);
        } else {
            prenes(buf + q[i].kam, q[i].od, q[i].len);
        }
    }
}

void kopiruj(Davka &dav, int j) {
    Cast &c = dav.cast[j];
    const uint8_t *p = c.zac;
    Stav s = c.s;
    c.dalej = true; // unless a record the general loop must take stops it
    Kopia q[2][BLOK];
    int n[2] = {0, 0}, t = 0;
    for (bool koniec = false; !koniec; t ^= 1) {
        n[t] = citaj_blok(dav, c, p, s, q[t], &koniec);
        kopiruj_blok(dav.buf, q[t ^ 1], n[t ^ 1]);
    }
    kopiruj_blok(dav.buf, q[t ^ 1], n[t ^ 1]);
    c.koniec = p;
    c.e = s;
    c.crc = 0;
    if (s.out > c.s.out) c.crc = blkcrc32(dav.buf + c.s.out, uint32_t(s.out - c.s.out), 0);
}

} // namespace davka
