// The parts of a batch of records in mode U (davka.cpp): the records a batch takes
// and what they add up to, a part's walks of its chains, its copies. Shared by the two
// files of the batches only.
#pragma once

#include <cstdint>

#include "diffile/citac.h"
#include "diffile/format.h"

namespace davka {

constexpr uint32_t PLNY = 16; // a short record moves as one block of this
constexpr int CASTI_MAX = 64; // parts of a batch
constexpr int ZNAMKY = 64;    // records of a part's own chain remembered

struct Rec {
    uint32_t len;
    int32_t shift;
    bool nove; // new data: its bytes follow the word
};

// The record at p (the bytes end at e) when a batch takes it by its bytes alone: the
// bytes it takes in the difference file; 0 when it is the terminator, is not whole
// before e, or is old data of length 0 (such runs are the general loop's).
inline uint32_t zaznam(const uint8_t *p, const uint8_t *e, Rec &r) {
    if (e - p < 2) return 0;
    uint32_t w = get16(p);
    r.len = w & LEN_MASK;
    r.nove = (w & TAG_MASK) == TAG_NEW;
    if (r.nove) {
        r.shift = 0;
        return w != TERMINATOR && uint32_t(e - p - 2) >= r.len ? 2 + r.len : 0;
    }
    uint32_t d = 2 + dlzka_posunu(uint16_t(w & TAG_MASK));
    if (r.len == 0 || uint32_t(e - p) < d) return 0;
    r.shift = posun_z(uint16_t(w & TAG_MASK), p + 2);
    return d;
}

// The record at p is cut by e, and would be taken were it whole.
inline bool orezany(const uint8_t *p, const uint8_t *e) {
    if (e - p < 2) return true;
    uint32_t w = get16(p);
    if (w == TERMINATOR || ((w & TAG_MASK) != TAG_NEW && (w & LEN_MASK) == 0)) return false;
    return true; // zaznam found it not whole
}

// What a run of records adds up to.
struct Sucty {
    uint64_t nova = 0;  // new bytes made
    uint64_t dlz = 0;   // of them, by old-data records
    uint32_t old = 0;   // the old position moves by their shifts and lengths (wrapping)
    bool posun = false; // a shift not 0 among them
};

inline void pridaj(Sucty &s, const Rec &r) {
    s.nova += r.len;
    if (r.nove) return;
    s.dlz += r.len;
    s.old += uint32_t(r.shift) + r.len;
    s.posun |= r.shift != 0;
}

inline Sucty spolu(const Sucty &a, const Sucty &b) {
    return Sucty{a.nova + b.nova, a.dlz + b.dlz, a.old + b.old, a.posun || b.posun};
}

// The positions at a record boundary: the old position (pol.pozs), where the image is
// read on from (obr.obrazpos), the new bytes made (cit.nova) and the place in the buffer.
struct Stav {
    uint32_t old;
    int64_t ip;
    uint64_t nova;
    uint64_t out;
};

// After a run of valid records: a shift puts the image's position at the old one's.
inline Stav po(const Stav &s, const Sucty &d) {
    uint32_t old = s.old + d.old;
    return Stav{old, d.posun ? int64_t(int32_t(old)) : s.ip + int64_t(d.dlz), s.nova + d.nova,
                s.out + d.nova};
}

struct alignas(64) Cast {
    const uint8_t *od, *po; // the records that begin in [od, po) are the part's
    // (1) Its own chain from od: its first records, and the sums before each; the sums
    // to where it left the part or stopped, and the last record with a shift.
    uint32_t znamok;
    const uint8_t *znamka[ZNAMKY];
    Sucty pred[ZNAMKY];
    uint64_t pocet;
    int64_t posledny_posun; // its number on the chain; -1: none
    Sucty sucty;
    const uint8_t *vvon; // the first record at or past po, or the one it stopped at
    bool vstoji;         // it stopped there
    // (2) The true chain through the part, from where it left the previous one: its sums,
    // where it leaves the part (or stops), whether it stops.
    Sucty pravda;
    const uint8_t *von;
    bool stoji;
    // (4) The copies, from the state at the true start, up to kraj in the buffer.
    const uint8_t *zac;
    Stav s;
    uint64_t kraj;
    const uint8_t *koniec; // where they stopped
    bool dalej;            // at the buffer's end or the end of the bytes: the batch may go on
    Stav e;
    uint32_t crc; // of the bytes made, fed from 0
};

struct Davka {
    Cast cast[CASTI_MAX];
    int casti = 0;
    const uint8_t *od, *kon; // the bytes
    bool cela;               // its copies end where the walks say: the next batch is known
    const uint8_t *koniec;   // where the walks say they end
    Stav e;                  // ... and the state there
    uint8_t *buf;            // the new file's buffer
    uint64_t room;           // bytes it may hold
    const uint8_t *img;
    int64_t imglen;
    uint64_t velkost; // the entry's new size
    int znamok;       // records of its own chain a part remembers
};

// (1) Part j's own chain; (2) the true chain through part j (j > 0), from p, where it
// left the part before; (4) part j's copies and their sum.
void vlastna(Davka &dav, int j);
void pravdiva(Davka &dav, int j, const uint8_t *p);
void prejdi_vlastnu(Davka &dav, int j); // vlastna; for part 0 its chain is the true one
void kopiruj(Davka &dav, int j);

} // namespace davka
