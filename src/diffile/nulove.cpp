// Runs of old-data records of length 0. Such a record only moves the old position by its
// shift, and mode C never writes one; but a damaged or made-up file may end in a long run
// of them, and when the entries that are applied one after the other are each found in
// the records of the one before (after each one's records run to the end of the file,
// the search for the next mark starts at its first record), every one of them would read
// that run again. So the boundaries of a run walked once are kept with the sums of the
// shifts before them: a later walk that reaches one of them takes the rest of the run in
// one step, whatever entry it belongs to.
#include <cstring>

#include "diffile/citac.h"
#include "dos/dos.h"

namespace {

constexpr uint32_t NULOVE_MIN = 64;           // shorter runs are not kept: walked again
constexpr uint64_t NULOVE_MIEST = 1ull << 22; // boundaries of all kept runs at most (48 MiB)
constexpr uint32_t ZBER_PRVY = 1024;          // boundaries a walk first makes room for

// Index of the record of run b that stands at file position p; -1 when none does.
int64_t v_behu(const Nulovy &b, int64_t p) {
    if (b.n == 0 || p < b.pos[0] || p >= b.pos[b.n]) return -1;
    uint32_t lo = 0, hi = b.n; // the record is in [lo, hi)
    while (hi - lo > 1) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (b.pos[mid] <= p)
            lo = mid;
        else
            hi = mid;
    }
    return b.pos[lo] == p ? int64_t(lo) : -1;
}

void uvolni(Nulovy &b) {
    dos_free(b.pos);
    dos_free(b.sucet);
    b = Nulovy{};
}

// The boundaries of a walk, gathered as a run: room for one more record and the end.
bool miesto(Nulovy &z, uint32_t &cap) {
    if (z.n + 2 <= cap) return true;
    uint32_t nova = cap ? 2 * cap : ZBER_PRVY;
    if (z.n + 2 > nova || nova > NULOVE_MIEST) return false;
    auto *pos = static_cast<int64_t *>(dos_alloc(size_t(nova) * sizeof(int64_t)));
    auto *sucet = static_cast<uint32_t *>(dos_alloc(size_t(nova) * sizeof(uint32_t)));
    if (!pos || !sucet) {
        dos_free(pos);
        dos_free(sucet);
        return false;
    }
    if (z.n) {
        memcpy(pos, z.pos, size_t(z.n) * sizeof(int64_t));
        memcpy(sucet, z.sucet, size_t(z.n) * sizeof(uint32_t));
    }
    dos_free(z.pos);
    dos_free(z.sucet);
    z.pos = pos;
    z.sucet = sucet;
    cap = nova;
    return true;
}

// The walk's run ends at position p, the shifts before it adding up to s: kept when it
// is long enough and there is room, else let go. Ready for the next run.
void uzavri(Nulovy &z, uint32_t &cap, bool &plny, int64_t p, uint32_t s) {
    Nulove &nl = cit.nulove;
    if (!plny && z.n >= NULOVE_MIN && nl.behov < NULOVE_BEHY &&
        nl.miest + z.n + 1 <= NULOVE_MIEST) {
        z.pos[z.n] = p;
        z.sucet[z.n] = s;
        nl.miest += z.n + 1;
        nl.beh[nl.behov++] = z;
        z = Nulovy{};
    } else {
        uvolni(z);
    }
    cap = 0;
    plny = false;
}

} // namespace

void nulove_uvolni() {
    for (int r = 0; r < cit.nulove.behov; r++) uvolni(cit.nulove.beh[r]);
    cit.nulove = Nulove{};
}

bool nulove_preskoc(uint64_t *pocet, uint32_t *sucet, bool *posun) {
    uint64_t k = 0;
    uint32_t s = 0;  // of the whole step
    uint32_t zs = 0; // of the run being gathered
    bool nz = false;
    Nulovy z; // the run being gathered: records no kept run holds
    uint32_t cap = 0;
    bool plny = false; // no room: the run being gathered is not kept
    for (;;) {
        const int64_t p = difu_tell();
        bool skok = false;
        for (int r = 0; r < cit.nulove.behov && !skok; r++) {
            const Nulovy &b = cit.nulove.beh[r];
            int64_t i = v_behu(b, p);
            if (i < 0 || difu_seek(b.pos[b.n]) < 0) continue;
            k += b.n - uint64_t(i);
            s += b.sucet[b.n] - b.sucet[i];
            nz = nz || b.posledny > uint64_t(i);
            skok = true;
        }
        if (skok) {
            uzavri(z, cap, plny, p, zs);
            zs = 0;
            continue;
        }
        Zaznam zz;
        bool nulovy = zaznam_citaj(&zz) && zz.tag != TAG_NEW && zz.len == 0 &&
                      difu_tell() == p + 2 + int64_t(dlzka_posunu(zz.tag));
        if (!nulovy) {
            difu_seek(p); // the record is read again the usual way (the word too)
            uzavri(z, cap, plny, p, zs);
            break;
        }
        if (!plny && !miesto(z, cap)) plny = true;
        if (!plny) {
            z.pos[z.n] = p;
            z.sucet[z.n] = zs;
            z.n++;
            if (zz.shift != 0) z.posledny = z.n;
        }
        k++;
        s += uint32_t(zz.shift);
        zs += uint32_t(zz.shift);
        nz = nz || zz.shift != 0;
    }
    *pocet = k;
    *sucet = s;
    *posun = nz;
    return k > 0;
}
