// Batches of records in mode U, made side by side. Edited text is a record for every few
// bytes, each copying from its own place of the old file: one processor waits on those
// lines and on the translations of their addresses, so the work is spread over all.
//
// A batch takes a stretch of the difference file that lies in memory and cuts it into
// parts by bytes. A part's records are found by walking them from its first byte, which
// is taken for a record word: a walk from anywhere soon lands on a record the walk from
// the true start lands on too, and from there the two are one. So (1) every part walks
// its own chain, remembering where its first records lie, (2) every part walks the true
// chain from where the part before it left off until it meets one of those, (3) the
// caller adds up where each part begins (new bytes, old position), and (4) every part
// makes its copies into the new file's buffer and sums them, while the caller writes
// out what the batch before made. A batch ends at the first record it does not take:
// the general loop applies that one, exactly as it would have.
//
// Map: the records a batch takes and their sums; the parts' walks; the copies; a batch;
// the batches of an entry.
#include <algorithm>
#include <cstring>

#include "diffile/crc.h"
#include "diffile/ladenie.h"
#include "dos/dos.h"
#include "run/run.h"
#include "update/davka.h"
#include "update/update.h"

using namespace davka;

namespace {

constexpr uint32_t DAVKA_OUT = 8u << 20;        // the new file's bytes a batch holds
constexpr int64_t DAVKA_OD = int64_t(16) << 20; // new bytes left from which batches run
constexpr uint32_t DAVKA_CITA = 6u << 20;       // bytes of the difference file a batch takes
constexpr uint32_t DAVKA_CITA_MIN = 1u << 10;   // ... at least, when it asks for fewer
constexpr uint32_t DALSIA_MIN = 64u << 10;      // the next one is walked ahead from as many
constexpr uint32_t CAST_MIN = 16u << 10;        // bytes of it a part takes at least, unless:
constexpr uint32_t CAST_VON = 128u << 10;       // new bytes a part makes (about) at most
constexpr uint32_t CAST_NAJMENEJ = 32;          // bytes of the difference file it takes then
constexpr int CASTI_NA_VLAKNO = 4;              // parts for each thread (the faster take more)

uint8_t davbuf[2][DAVKA_OUT + PLNY];

Davka dav[2];
Davka *kd = &dav[0]; // the batch whose copies are made
Davka *wd = &dav[1]; // the batch after it, walked meanwhile

// ---- A batch -----------------------------------------------------------------------------

// The entry's batches: the bytes of the difference file the next one asks for (about as
// many as the last one took for a full buffer) and the fewest bytes of its parts (fewer
// than CAST_MIN where the last one's records made so many new bytes that a part of
// CAST_MIN would make more than CAST_VON: long copies are then spread over the threads
// too), and the reader's position before which none is tried again: after batches that
// took less than an eighth of what they walked, as far on as they walked, so that the
// walks cost at most about as much as the bytes the reader passes.
struct Davky {
    uint32_t chcem = DAVKA_CITA;
    uint32_t cast = CAST_MIN;
    int64_t skusit_od = 0;
};
Davky dv;

int vlakna() {
    int n = ladenie.davkapasy > 0 ? ladenie.davkapasy : dos_cpus();
    return std::min(n, DOS_PARTS_MAX);
}

uint32_t cast_min() {
    return ladenie.davkacast > 0 ? uint32_t(ladenie.davkacast) : CAST_MIN;
}

// Of the bytes [od, od + n), as many as the batch asks for cut into parts of at least
// dv.cast bytes each, to be walked; returns how many.
uint32_t rozdel(Davka &d, const uint8_t *od, uint32_t n) {
    n = std::min(n, dv.chcem);
    uint32_t cast = dv.cast;
    int casti = std::clamp(int(n / cast), 1, std::min(CASTI_MAX, CASTI_NA_VLAKNO * vlakna()));
    d.casti = casti;
    d.od = od;
    d.kon = od + n;
    d.znamok = ladenie.davkaznamky >= 0 ? std::min(ladenie.davkaznamky, ZNAMKY) : ZNAMKY;
    for (int j = 0; j < casti; j++) {
        d.cast[j].od = od + uint64_t(n) * uint32_t(j) / uint32_t(casti);
        d.cast[j].po = od + uint64_t(n) * uint32_t(j + 1) / uint32_t(casti);
    }
    return n;
}

// After the walks of its own chains: the true chain through every part, where each
// part's copies begin and in what state, and where they end. The batch keeps the parts
// the true chain is known to reach, up to the first it stops in, and of the parts whose
// bytes would pass the new size or the buffer's room those before (the first of them
// only when it is the first part: it then ends where its copies stop).
void spoj(Davka &d, const Stav &s0) {
    Stav s = s0;
    const uint8_t *zac = d.od;
    int casti = d.casti;
    d.cela = true;
    for (int j = 0; j < casti; j++) {
        Cast &c = d.cast[j];
        if (j > 0) pravdiva(d, j, zac);
        Stav e = po(s, c.pravda);
        if (j > 0 && (e.nova > d.velkost || e.out > d.room)) {
            d.casti = j;
            break;
        }
        c.zac = zac;
        c.s = s;
        c.kraj = std::min<uint64_t>(e.out, d.room);
        s = e;
        zac = c.von;
        if (c.stoji || e.nova > d.velkost || e.out > d.room) {
            d.cela = !(e.nova > d.velkost || e.out > d.room);
            d.casti = j + 1;
            break;
        }
    }
    d.cast[d.casti - 1].kraj = d.room;
    d.koniec = zac;
    d.e = s;
}

// Where the copies ended: the first part whose copies stopped short, else the last.
// The sum of the bytes made joins *crc.
const Cast &koniec_kopii(const Davka &d, uint32_t *crc) {
    uint32_t c = *crc;
    for (int j = 0;; j++) {
        const Cast &k = d.cast[j];
        c = crc_spoj(c, k.crc, k.e.out - k.s.out);
        if (j == d.casti - 1 || k.koniec != k.von) {
            *crc = c;
            return k;
        }
    }
}

// The job of the workers: the copies of one batch, and the walks of the next.
void praca(int i) {
    if (i < kd->casti)
        kopiruj(*kd, i);
    else
        prejdi_vlastnu(*wd, i - kd->casti);
}

void prejdi_kd(int i) {
    prejdi_vlastnu(*kd, i);
}

// ---- The batches of an entry ---------------------------------------------------------

uint32_t cita() {
    return ladenie.davkacita > 0 ? uint32_t(ladenie.davkacita) : DAVKA_CITA;
}

uint32_t vystup() { // bytes a batch makes at most
    return ladenie.davkavystup > 0 ? uint32_t(ladenie.davkavystup) : DAVKA_OUT;
}

int64_t od_bajtov() { // new bytes left from which batches run
    return ladenie.davkaod >= 0 ? ladenie.davkaod : DAVKA_OD;
}

int64_t zvysok(const Davka &d) { // new bytes left behind batch d
    return int64_t(d.velkost - d.e.nova);
}

bool mozne() {
    return ladenie.davka && ladenie.behom && !nast.full && pol.novy != -1 && pol.stary != -1 &&
           stary_v_obraze() && int64_t(uint64_t(cit.velkost) - cit.nova) >= od_bajtov();
}

// The settings of a batch into davbuf[x], which holds out0 bytes before it.
void nastav(Davka &d, int x, uint64_t out0) {
    d.buf = davbuf[x];
    d.room = std::min<uint64_t>(DAVKA_OUT, out0 + vystup());
    d.img = obr.obraz;
    d.imglen = obr.obrazlen;
    d.velkost = cit.velkost;
}

uint32_t cast_von() {
    return ladenie.davkavon > 0 ? uint32_t(ladenie.davkavon) : CAST_VON;
}

void dalsia_chcem(uint32_t vzal, uint64_t urobil, uint64_t miesto) {
    uint64_t treba = uint64_t(vzal) * miesto / std::max<uint64_t>(urobil, 1);
    dv.chcem =
        uint32_t(std::clamp<uint64_t>(treba + treba / 8, std::min(DAVKA_CITA_MIN, cita()), cita()));
    uint64_t cast = uint64_t(vzal) * cast_von() / std::max<uint64_t>(urobil, 1);
    dv.cast = uint32_t(std::clamp<uint64_t>(cast, std::min(CAST_NAJMENEJ, cast_min()), cast_min()));
}

} // namespace

void davky_zaciatok() {
    dv = Davky{};
    dv.chcem = cita();
    dv.cast = cast_min();
}

// Batches one after another while they take records. The new file's buffer is one of
// two: the pieces of OUT_BUF bytes one batch made are written out while the next one's
// copies are made into the other, which begins with the bytes that did not fill a piece.
// While a batch's copies are made, the next one is walked, from where the walks say the
// copies end: when they do end there, it is ready.
void davky() {
    if (difu_tell() < dv.skusit_od || !mozne()) return;
    novy_dosumuj();
    int x = vyst.outbuf == davbuf[1] ? 1 : 0;
    if (vyst.outbuf != davbuf[x]) memcpy(davbuf[x], vyst.outbuf, vyst.outlen);
    uint64_t out0 = vyst.outlen, vzate = 0, preslo = 0; // bytes taken, bytes walked
    uint32_t pisat = 0;      // pieces of the other buffer not written out yet
    bool pripravena = false; // the next batch (*wd) is walked
    for (;;) {
        if (pripravena) {
            std::swap(kd, wd);
        } else {
            const uint8_t *od;
            uint32_t n = difu_zasob(0, dv.chcem, &od);
            preslo += rozdel(*kd, od, n);
            dos_parallel(prejdi_kd, kd->casti);
        }
        Davka &d = *kd;
        nastav(d, x, out0);
        spoj(d, Stav{uint32_t(pol.pozs), obr.obrazpos, cit.nova, out0});
        // The next batch from where this one ends, when that is known and it may run.
        wd->casti = 0;
        if (d.cela && !d.cast[d.casti - 1].stoji && zvysok(d) >= od_bajtov()) {
            const uint8_t *od;
            uint32_t n = difu_zasob(uint32_t(d.koniec - d.od), dv.chcem, &od);
            if (n >= std::min(dv.chcem, DALSIA_MIN)) preslo += rozdel(*wd, od, n);
        }
        dos_parallel_start(praca, d.casti + wd->casti);
        if (pisat) novy_kusy(pol.novy, davbuf[x ^ 1], pisat);
        pisat = 0;
        dos_parallel_finish();
        uint32_t crc = 0;
        const Cast &k = koniec_kopii(d, &crc);
        uint32_t vzal = uint32_t(k.koniec - d.od);
        pripravena = wd->casti > 0 && k.koniec == d.koniec;
        if (vzal == 0) break;
        vzate += vzal;
        novy_pridaj_sucet(crc, k.e.out - out0);
        difu_posun(vzal);
        cit.nova = k.e.nova;
        pol.pozs = int32_t(k.e.old);
        obr.obrazpos = k.e.ip;
        pol.newpt = int32_t(std::min<uint64_t>(k.e.nova, uint64_t(INT32_MAX)));
        teplomer();
        dalsia_chcem(vzal, k.e.out - out0, d.room - out0);
        // The whole pieces go out during the next batch; the rest begins the other buffer.
        pisat = uint32_t(k.e.out / OUT_BUF);
        out0 = k.e.out - uint64_t(pisat) * OUT_BUF;
        memcpy(davbuf[x ^ 1], davbuf[x] + uint64_t(pisat) * OUT_BUF, out0);
        x ^= 1;
        if (!k.dalej || !mozne()) break;
    }
    if (pisat) novy_kusy(pol.novy, davbuf[x ^ 1], pisat);
    vyst.outbuf = davbuf[x];
    vyst.outlen = uint32_t(out0);
    vyst.suma = uint32_t(out0);
    if (vzate * 8 < preslo) dv.skusit_od = difu_tell() + int64_t(preslo);
}
