// Branches of the encoder (see vetvy.h): their start, their own loop, and the encoder's
// side: the meeting at a buffer's start and the records taken over.
//
//   the start          zacni, vetva_beh (the branch's own loop, which never returns)
//   the meeting        stretnutie (encoder and branch), dalsi_zdroj (branch and branch)
//   records taken      vetvy_prevezmi
#include "create/vetvy.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "create/create.h"
#include "create/riedky.h"
#include "create/rychly.h"
#include "create/rychly_vnutro.h"
#include "create/sitko.h"
#include "create/vyber.h"
#include "diffile/format.h"
#include "diffile/ladenie.h"
#include "dos/dos.h"
#include "run/run.h"

namespace {

constexpr int VETVY_MAX = 16;
// A branch's stretch at least: a start costs a copy of the program's page tables, and
// the meeting a few KiB of the branch's encoding.
constexpr int64_t DIEL_OD = int64_t(512) << 10;
// Bytes past the start of the next stretch in which a branch looks for the next branch's
// state, and in which the encoder looks for the first branch's before it gives all up.
constexpr int64_t PRESAH = int64_t(512) << 10;
// What a branch takes of its own (the pages of the program's memory it writes: its
// buffers and what it learns of the new buffer's sequences, about 2 MiB), and the least
// it is worth starting with, its records' room included; what is kept free beside them.
constexpr int64_t VETVA_VLASTNA = int64_t(2) << 20;
constexpr int64_t VETVA_PAMAT = int64_t(4) << 20;
constexpr int64_t VETVA_REZERVA = int64_t(2) << 20;
// The filter of the runs of the windows (an eighth of a byte per old byte) is built before
// the branches start up to this old file's length, so that they share it; a larger one
// is not worth its memory for them (few backward searches), and they go without it.
constexpr uint32_t VSADE_HNED_MAX = uint32_t(64) << 20;

// The encoder's state at a buffer's start, and where the branch's records from there on
// begin in its output.
struct Hranica {
    int32_t oldpt2 = 0, oldpt = 0;
    uint32_t ofs2 = 0;
    uint64_t vystup = 0;
};

// A branch's stretch and its room, as planned before it starts.
struct Diel {
    int32_t od = 0;     // its stretch's start
    int32_t koniec = 0; // it encodes up to here at most
    int32_t okno = 0;   // the window it starts in, guessed
    uint32_t hranickap = 0;
    size_t vystupkap = 0;
};

// One branch, in the shared memory. The program sets its plan and its room before the
// branch starts; the branch publishes its buffers' starts one by one (hranic, after the
// records and the state they count are written), and SKONCILA when it stops.
enum : uint32_t { BEZI = 0, SKONCILA = 1 };
struct Vetva : Diel {
    Hranica *hranice = nullptr;
    uint8_t *vystup = nullptr;
    std::atomic<uint32_t> hranic{0};
    std::atomic<uint32_t> stav{BEZI};
    std::atomic<uint32_t> zmena{0}; // moves on at every publication (a futex word)
};

struct Spolocne {
    std::atomic<uint32_t> zrus{0}; // the program gives the branches up
    Vetva vetva[VETVY_MAX];
};

// The program's side, for the current entry.
struct Vetvy {
    Spolocne *sp = nullptr;
    size_t splen = 0;
    int n = 0; // branches 1 .. n - 1 run (0: none)
    int id[VETVY_MAX] = {};
    bool skusane = false; // their start was weighed for this entry
    bool stretla = false; // the encoder has met a branch
    bool zive[VETVY_MAX] = {};
    int zdroj = 0;    // 0: the encoder makes the records; c: branch c's are taken
    int porovnaj = 1; // the first branch the encoder may still meet
};
Vetvy vet;

int64_t diel_od() {
    return ladenie.vetvyod > 0 ? ladenie.vetvyod : DIEL_OD;
}

int64_t presah() {
    return ladenie.vetvypresah > 0 ? ladenie.vetvypresah : PRESAH;
}

int32_t na_buffre(int64_t x) {
    return int32_t((x + nast.VELBUF - 1) / nast.VELBUF * nast.VELBUF);
}

// ---- A branch's own loop ------------------------------------------------------------

void zverejni(Vetva &v, uint32_t k) {
    v.hranice[k] = Hranica{kod.oldpt2, kod.oldpt, kod.ofs2, vystup.pamatplne};
    v.hranic.store(k + 1, std::memory_order_release);
    v.zmena.fetch_add(1, std::memory_order_release);
    dos_ohlas_zmenu(&v.zmena);
}

bool rovnake(const Hranica &a, const Hranica &b) {
    return a.oldpt2 == b.oldpt2 && a.oldpt == b.oldpt && a.ofs2 == b.ofs2;
}

// Whether the branch held, at one of the buffers' starts from the next stretch's on, the
// state the next branch held there (as far as the next one has published). *j: the first
// of its own starts not compared yet.
bool stretla_dalsiu(const Vetva &v, const Vetva &d, uint32_t *j) {
    uint32_t mam = v.hranic.load(std::memory_order_relaxed);
    uint32_t ma = d.hranic.load(std::memory_order_acquire);
    uint32_t posun = uint32_t((d.od - v.od) / int32_t(nast.VELBUF));
    for (; *j < mam; (*j)++) {
        if (*j < posun) continue;
        if (*j - posun >= ma) return false;
        if (rovnake(v.hranice[*j], d.hranice[*j - posun])) return true;
    }
    return false;
}

[[noreturn]] void vetva_beh(int b) {
    Vetva &v = vet.sp->vetva[b];
    const Vetva *d = b + 1 < vet.n ? &vet.sp->vetva[b + 1] : nullptr;
    nast.full = 0;
    vystup.dif = -1;
    vystup.difplny = 0;
    vystup.difpos = 0;
    vystup.pamat = v.vystup;
    vystup.pamatkap = v.vystupkap;
    vystup.pamatplne = 0;
    kod.sz2 = 0;
    kod.sz1 = 0;
    kod.oldpt = kod.oldpt2 = v.okno;
    kod.ofs2 = 0;
    pol.pozs = v.okno;
    riedky_vsade_nikdy();
    zverejni(v, 0);
    uint32_t k = 0, j = 0;
    int32_t pos = v.od;
    while (pos < v.koniec && !vet.sp->zrus.load(std::memory_order_relaxed)) {
        uint16_t n = uint16_t(std::min<int64_t>(nast.VELBUF, int64_t(pol.nov.size) - pos));
        if (n == 0 || k + 1 >= v.hranickap) break;
        if (citajnovy_na(pol.novy, pol.bf1, n, pos) != n) break;
        if (ladenie.vetvazle) pol.bf1[0] ^= 1;
        kod.sz1 = n;
        pol.newpt = pos;
        spracbf1();
        dif_flush();
        if (vystup.difchyba) break;
        pos += n;
        zverejni(v, ++k);
        if (ladenie.vetvazomri > 0 && k >= ladenie.vetvazomri) dos_vetva_koniec();
        if (d && pos > d->od && stretla_dalsiu(v, *d, &j)) break;
    }
    v.stav.store(SKONCILA, std::memory_order_release);
    v.zmena.fetch_add(1, std::memory_order_release);
    dos_ohlas_zmenu(&v.zmena);
    dos_vetva_koniec();
}

// ---- The start ----------------------------------------------------------------------

// The guessed window of a stretch at new-file position x: where x would lie in the old
// file if the two were alike throughout. (A wrong guess costs only the branch's work.)
int32_t odhad_okna(int32_t x) {
    int64_t w = pol.nov.size > 0 ? int64_t(x) * pol.sta.size / pol.nov.size / nast.VELBUF : 0;
    return int32_t(std::min<int64_t>(w, pocetokien() - 1) * nast.VELBUF);
}

size_t vystup_na(int64_t bajtov) {
    return size_t(bajtov) * 3 + 2 * DIFBUF; // a record of 1 byte takes 3
}

// Encoders in all for a rest of `zvysok` bytes, by the processors and the stretch's least.
int pocet_vetiev(int64_t zvysok) {
    if (ladenie.vetvy == 0) return 1;
    int64_t n = std::min<int64_t>(VETVY_MAX, zvysok / na_buffre(diel_od()));
    n = std::min<int64_t>(n, ladenie.vetvy > 0 ? ladenie.vetvy : dos_cpus());
    return int(std::max<int64_t>(n, 1));
}

// The memory the branches may take: what the promise for the run and the machine leave
// beside what the program holds (none where that cannot be read).
int64_t mozno_pamati() {
    if (ladenie.vetvy > 0) return INT64_MAX / 2;
    int64_t drzi = int64_t(dos_drzanapamat());
    if (drzi == 0) return 0;
    int64_t mozno = sitko_sluba() - drzi - VETVA_REZERVA;
    return std::min<int64_t>(mozno, int64_t(std::min<size_t>(dos_volnapamat(), INT64_MAX / 2)));
}

// The stretches of the rest of the new file from b0 on for n encoders: the encoder's own
// is the shortest (where the branches never meet it, it finds out soonest, and it takes
// their records at a copy's speed), the branches share the rest. Each branch's records
// get at most `podiel` bytes. The bytes of shared memory the plan needs.
size_t rozvrhni(int32_t b0, int n, size_t podiel, Diel *plan) {
    int64_t prvy = na_buffre(diel_od());
    int64_t diel = na_buffre((int64_t(pol.nov.size) - b0 - prvy + n - 2) / (n - 1));
    size_t spolu = (sizeof(Spolocne) + 63) / 64 * 64;
    for (int b = 1; b < n; b++) {
        Diel &v = plan[b];
        v.od = int32_t(std::min<int64_t>(b0 + prvy + (b - 1) * diel, pol.nov.size));
        int64_t po = std::min<int64_t>(v.od + diel, pol.nov.size);
        v.koniec = int32_t(b + 1 < n ? std::min<int64_t>(po + presah(), pol.nov.size) : po);
        v.okno = odhad_okna(v.od);
        int64_t bajtov = int64_t(v.koniec) - v.od;
        v.hranickap = uint32_t(bajtov / nast.VELBUF + 3);
        v.vystupkap = std::min(vystup_na(bajtov), podiel);
        spolu += (v.hranickap * sizeof(Hranica) + 63) / 64 * 64 + (v.vystupkap + 63) / 64 * 64;
    }
    return spolu;
}

// The plan laid out in the shared block m: the branches' heads, then each one's states
// at its buffers' starts and its records.
void rozmiestni(uint8_t *m, const Diel *plan) {
    vet.sp = new (m) Spolocne;
    size_t at = (sizeof(Spolocne) + 63) / 64 * 64;
    for (int b = 1; b < vet.n; b++) {
        Vetva &v = vet.sp->vetva[b];
        static_cast<Diel &>(v) = plan[b];
        v.hranice = reinterpret_cast<Hranica *>(m + at);
        at += (v.hranickap * sizeof(Hranica) + 63) / 64 * 64;
        v.vystup = m + at;
        at += (v.vystupkap + 63) / 64 * 64;
    }
}

void zacni(int32_t b0) {
    if (!rychly_mamindex()) return; // asked again after the next buffer
    vet.skusane = true;
    if (ladenie.vetvy == 0 || rejstrik_daleko()) return;
    if (obraz.len <= VSADE_HNED_MAX) riedky_vsade_hned();
    int64_t mozno = mozno_pamati();
    int n = int(
        std::clamp<int64_t>(mozno / VETVA_PAMAT + 1, 1, pocet_vetiev(int64_t(pol.nov.size) - b0)));
    if (n < 2) return;
    // A branch whose records outgrow their share stops there; the encoder goes on from
    // its state.
    Diel plan[VETVY_MAX];
    size_t spolu = rozvrhni(b0, n, size_t(mozno / (n - 1) - VETVA_VLASTNA), plan);
    uint8_t *m = static_cast<uint8_t *>(dos_spolocne(spolu));
    if (!m) return;
    vet.n = n;
    vet.splen = spolu;
    rozmiestni(m, plan);
    rejstrik_zdielany = true;
    for (int b = 1; b < n; b++) {
        int id = dos_vetva();
        if (id == 0) vetva_beh(b);
        vet.id[b] = id;
        vet.zive[b] = id > 0;
        if (id < 0) vet.sp->vetva[b].stav.store(SKONCILA);
    }
    vet.porovnaj = 1;
    vet.zdroj = 0;
    vet.stretla = false;
}

// ---- The meeting --------------------------------------------------------------------

void dalsi_zdroj(int32_t b);

// The branches end and their memory goes back; the entry goes on without them.
void ukonci() {
    if (vet.n == 0) return;
    vet.sp->zrus.store(1);
    for (int b = 1; b < vet.n; b++)
        if (vet.id[b] > 0) dos_vetva_zrus(vet.id[b]);
    dos_spolocne_uvolni(vet.sp, vet.splen);
    rejstrik_zdielany = false;
    bool skusane = vet.skusane;
    vet = Vetvy{};
    vet.skusane = skusane;
}

// Waits until branch c has published its state at the buffer's start number i, or has
// stopped; true when it has published it.
bool pockaj(int c, uint32_t i) {
    Vetva &v = vet.sp->vetva[c];
    for (;;) {
        uint32_t z = v.zmena.load(std::memory_order_acquire);
        if (v.hranic.load(std::memory_order_acquire) > i) return true;
        if (v.stav.load(std::memory_order_acquire) == SKONCILA || !vet.zive[c])
            return v.hranic.load(std::memory_order_acquire) > i;
        if (!dos_vetva_zije(vet.id[c])) {
            vet.zive[c] = false; // what it published stands: each state after its records
            continue;
        }
        dos_cakaj_zmenu(&v.zmena, z, 20);
    }
}

uint32_t cislo_hranice(const Vetva &v, int32_t b) {
    return uint32_t((b - v.od) / int32_t(nast.VELBUF));
}

Hranica stav_kodovaca() {
    return Hranica{kod.oldpt2, kod.oldpt, kod.ofs2, 0};
}

// At the buffer's start b: the branch whose stretch holds it, if it holds the encoder's
// state there. A branch that has not got there yet is not waited for: the encoder goes
// on, and asks again at the next buffer's start (so it is never slower than alone).
void stretnutie(int32_t b) {
    while (vet.porovnaj + 1 < vet.n && vet.sp->vetva[vet.porovnaj + 1].od <= b) vet.porovnaj++;
    int c = vet.porovnaj;
    if (c >= vet.n) return;
    Vetva &v = vet.sp->vetva[c];
    if (b < v.od || b > v.koniec) return;
    uint32_t i = cislo_hranice(v, b);
    bool ma = ladenie.vetvycakaj ? pockaj(c, i) : v.hranic.load(std::memory_order_acquire) > i;
    if (ma && rovnake(v.hranice[i], stav_kodovaca())) {
        vet.zdroj = c;
        vet.stretla = true;
        dalsi_zdroj(b);
        return;
    }
    // Text whose sequences are everywhere: an encoder started elsewhere holds the state
    // of the encoder only far on, if ever.
    if (!vet.stretla && b - vet.sp->vetva[1].od >= presah()) ukonci();
}

// At the buffer's start b, where branch zdroj has published its state: who makes the
// records of the buffer at b. The branch itself while it went on; where it stopped, the
// next branch if it held the same state there; else the encoder, from that state.
void dalsi_zdroj(int32_t b) {
    for (;;) {
        int c = vet.zdroj;
        Vetva &v = vet.sp->vetva[c];
        uint32_t i = cislo_hranice(v, b);
        if (pockaj(c, i + 1)) return;
        Hranica h = v.hranice[i];
        vet.porovnaj = c + 1;
        if (c + 1 < vet.n) {
            Vetva &d = vet.sp->vetva[c + 1];
            uint32_t j = b >= d.od ? cislo_hranice(d, b) : 0;
            if (b >= d.od && b <= d.koniec && pockaj(c + 1, j) && rovnake(d.hranice[j], h)) {
                vet.zdroj = c + 1;
                continue;
            }
        }
        vet.zdroj = 0;
        citajbf2(h.oldpt2);
        kod.ofs2 = uint16_t(h.ofs2);
        kod.oldpt = h.oldpt;
        pol.pozs = h.oldpt;
        return;
    }
}

// ---- Records taken over ---------------------------------------------------------------

// One record of a branch's output at r (end: its end) for bf1 at ofs: checked, written,
// logged; its length in the new file, or 0 when it does not give the bytes there.
uint16_t prevezmi_zaznam(const uint8_t *&r, const uint8_t *end, uint32_t ofs, int32_t *oldpt) {
    if (end - r < 2) return 0;
    uint16_t w = get16(r);
    uint16_t len = w & LEN_MASK, tag = w & TAG_MASK;
    if (len == 0 || len > kod.sz1 - ofs) return 0;
    if (tag == TAG_NEW) {
        if (end - r < 2 + len || memcmp(r + 2, pol.bf1 + ofs, len) != 0) return 0;
        dif_put(r, 2u + len);
        if (nast.full) zapis_nove(uint32_t(pol.newpt) + ofs, len);
        r += 2 + len;
        return len;
    }
    uint32_t sz = tag == TAG_OLD ? 2 : tag == TAG_OLD16 ? 4 : 6;
    if (end - r < sz) return 0;
    int32_t shift = tag == TAG_OLD     ? 0
                    : tag == TAG_OLD16 ? int16_t(get16(r + 2))
                                       : int32_t(get32(r + 2));
    int64_t from = int64_t(*oldpt) + shift;
    if (from < 0 || from + len > int64_t(obraz.len) ||
        memcmp(obraz.data + from, pol.bf1 + ofs, len) != 0)
        return 0;
    dif_put(r, sz);
    if (nast.full) zapis_stare(uint32_t(pol.newpt) + ofs, shift, len, int32_t(from));
    *oldpt = int32_t(from + len);
    pol.pozs = *oldpt;
    r += sz;
    return len;
}

} // namespace

int64_t vetvy_pamat() {
    return (pocet_vetiev(pol.nov.size) - 1) * VETVA_PAMAT;
}

void vetvy_po_buffri() {
    int32_t b = pol.newpt + kod.sz1;
    if (vet.n == 0) {
        if (!vet.skusane && b < pol.nov.size) zacni(b);
        return;
    }
    stretnutie(b);
}

bool vetvy_berie() {
    return vet.n > 0 && vet.zdroj > 0;
}

bool vetvy_prevezmi() {
    Vetva &v = vet.sp->vetva[vet.zdroj];
    uint32_t i = cislo_hranice(v, pol.newpt);
    // dalsi_zdroj made sure that the branch has published the buffer's end.
    const Hranica &h = v.hranice[i], &po = v.hranice[i + 1];
    const uint8_t *r = v.vystup + h.vystup, *end = v.vystup + po.vystup;
    int32_t oldpt = h.oldpt;
    uint32_t ofs = 0;
    while (r < end) {
        uint16_t len = prevezmi_zaznam(r, end, ofs, &oldpt);
        if (len == 0) return false;
        ofs += len;
        pol.ofs1 = uint16_t(ofs);
        teplomer();
    }
    if (ofs != kod.sz1 || oldpt != po.oldpt) return false;
    int32_t dalej = pol.newpt + kod.sz1;
    if (dalej < pol.nov.size) dalsi_zdroj(dalej);
    return true;
}

void vetvy_koniec() {
    ukonci();
    vet.skusane = false;
}

void vetvy_reset() {
    vetvy_koniec(); // which leaves nothing of the last entry
}
