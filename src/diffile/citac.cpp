// The reader of the difference file. Map: the buffered bytes; the signature, the mark and
// its search, the header; the records one by one; the records skipped, with the walks
// of dropped entries remembered.
#include "diffile/citac.h"

#include <algorithm>
#include <cstring>

#include "diffile/ladenie.h"
#include "dos/dos.h"

namespace {

uint8_t difubuf[DIFU_BUF];
uint8_t zasoba[ZASOBA + 64]; // the pieces read ahead; the slack is read by no one but blocks

// The next piece of the file into the buffer: 1, 0 at the end, -1 on a failed read.
// At the end of the file the buffer keeps what it holds, so a seek back stays inside.
// A piece read ahead is taken as it was read.
int difu_fill() {
    if (cit.pamat) return 0;
    Vopred &v = cit.vopred;
    if (v.n > 0) {
        const Kus &k = v.kus[v.prvy];
        v.prvy = (v.prvy + 1) % ZASOBA_KUSOV;
        v.n--;
        cit.difu_base += cit.difu_len;
        cit.difubuf = zasoba + k.od;
        cit.difu_len = k.len;
        cit.difu_ofs = 0;
        return 1;
    }
    int32_t got = v.koniec == 1 ? dos_read(cit.difu, difubuf, DIFU_BUF) : v.koniec;
    v.koniec = 1;
    if (got == 0) return 0;
    cit.difu_base += cit.difu_len;
    cit.difu_len = cit.difu_ofs = 0;
    cit.difubuf = difubuf;
    if (got < 0) return -1;
    cit.difu_len = uint32_t(got);
    return 1;
}

} // namespace

Citac cit;

void citac_reset() {
    nulove_uvolni();
    Stopy st = cit.stopy;
    cit = Citac{};
    cit.stopy.u = st.u;
    cit.stopy.cap = st.cap;
    cit.stopy.tab = st.tab;
    cit.stopy.tabn = st.tabn;
    if (st.n && st.tab) memset(st.tab, 0xFF, size_t(st.tabn) * sizeof(uint32_t));
}

void citac_uvolni() {
    nulove_uvolni();
    dos_free(cit.stopy.u);
    dos_free(cit.stopy.tab);
    cit.stopy = Stopy{};
}

// ---- The bytes ---------------------------------------------------------------------------

void difu_start(int handle) {
    cit.vopred.n = 0;
    cit.vopred.koniec = 1;
    cit.difu = handle;
    cit.difubuf = difubuf;
    cit.difu_base = 0;
    cit.difu_len = cit.difu_ofs = 0;
}

void difu_pamat(const uint8_t *data, uint32_t n) {
    cit.difu = -1;
    cit.pamat = true;
    cit.difubuf = data;
    cit.difu_base = 0;
    cit.difu_len = n;
    cit.difu_ofs = 0;
    cit.pamatlen = n;
}

void difu_preskoc_cez(uint32_t n) {
    while (n > 0) {
        if (cit.difu_ofs == cit.difu_len && difu_fill() <= 0) return;
        uint32_t piece = cit.difu_len - cit.difu_ofs;
        if (piece > n) piece = n;
        cit.difu_ofs += piece;
        n -= piece;
    }
}

int32_t difu_read(void *buf, uint32_t n) {
    uint8_t *out = static_cast<uint8_t *>(buf);
    uint32_t done = 0;
    while (done < n) {
        if (cit.difu_ofs == cit.difu_len) {
            int r = difu_fill();
            if (r == 0) break;
            if (r < 0) return done ? int32_t(done) : -1;
        }
        uint32_t piece = cit.difu_len - cit.difu_ofs;
        if (piece > n - done) piece = n - done;
        memcpy(out + done, cit.difubuf + cit.difu_ofs, piece);
        cit.difu_ofs += piece;
        done += piece;
    }
    return int32_t(done);
}

const uint8_t *difu_dopredu(int64_t pos, uint32_t *n) {
    if (pos < cit.difu_base + cit.difu_ofs || pos >= cit.difu_base + cit.difu_len) return nullptr;
    *n = uint32_t(cit.difu_base + cit.difu_len - pos);
    return cit.difubuf + (pos - cit.difu_base);
}

int64_t difu_tell() {
    return cit.difu_base + cit.difu_ofs;
}

int64_t difu_seek(int64_t pos) {
    if (pos >= cit.difu_base && pos <= cit.difu_base + cit.difu_len) {
        cit.difu_ofs = uint32_t(pos - cit.difu_base);
        return pos;
    }
    // Elsewhere: what was read ahead is dropped, as the buffer is.
    cit.vopred.n = 0;
    cit.vopred.koniec = 1;
    if (cit.pamat) {
        // Past the end: nothing to read there, as in a file.
        bool v = pos >= 0 && pos <= int64_t(cit.pamatlen);
        cit.difu_base = v ? 0 : pos;
        cit.difu_len = v ? cit.pamatlen : 0;
        cit.difu_ofs = v ? uint32_t(pos) : 0;
        return pos < 0 ? -1 : pos;
    }
    if (dos_seek(cit.difu, pos) < 0) return -1;
    cit.difu_base = pos;
    cit.difu_len = cit.difu_ofs = 0;
    return pos;
}

// ---- Pieces read ahead ------------------------------------------------------------------

namespace {

// Where the buffer's bytes and the waiting pieces behind them end in the store.
uint32_t zasob_koniec() {
    const Vopred &v = cit.vopred;
    uint32_t koniec = uint32_t(cit.difubuf - zasoba) + cit.difu_len;
    for (int i = 0; i < v.n; i++) koniec += v.kus[(v.prvy + i) % ZASOBA_KUSOV].len;
    return koniec;
}

// The buffer's bytes and the waiting pieces behind them, at the start of the store when
// they were elsewhere or the store has no room left behind them. Where they end.
uint32_t zasob_zaciatok() {
    Vopred &v = cit.vopred;
    uintptr_t at = uintptr_t(cit.difubuf), z = uintptr_t(zasoba);
    bool v_zasobe = at >= z && at < z + ZASOBA;
    uint32_t od = v_zasobe ? uint32_t(cit.difubuf - zasoba) : 0;
    uint32_t koniec = v_zasobe ? zasob_koniec() : cit.difu_len;
    if (v_zasobe && (od == 0 || koniec + DIFU_BUF <= ZASOBA)) return koniec;
    memmove(zasoba, cit.difubuf, koniec - od);
    for (int i = 0; i < v.n; i++) v.kus[(v.prvy + i) % ZASOBA_KUSOV].od -= od;
    cit.difubuf = zasoba;
    return koniec - od;
}

} // namespace

uint32_t difu_zasob(uint32_t preskoc, uint32_t chcem, const uint8_t **od) {
    uint32_t zac = cit.difu_ofs + preskoc; // from the buffer's start
    if (cit.pamat) {
        zac = std::min(zac, cit.difu_len);
        *od = cit.difubuf + zac;
        return cit.difu_len - zac;
    }
    Vopred &v = cit.vopred;
    uint32_t koniec = preskoc == 0 ? zasob_zaciatok() : zasob_koniec();
    zac += uint32_t(cit.difubuf - zasoba); // from the store's start
    *od = zasoba + zac;
    while (koniec - zac < chcem && v.koniec == 1 && v.n < ZASOBA_KUSOV &&
           koniec + DIFU_BUF <= ZASOBA) {
        int32_t got = dos_read(cit.difu, zasoba + koniec, DIFU_BUF);
        if (got <= 0) {
            v.koniec = got < 0 ? -1 : 0;
            break;
        }
        v.kus[(v.prvy + v.n++) % ZASOBA_KUSOV] = Kus{koniec, uint32_t(got)};
        koniec += uint32_t(got);
    }
    return koniec - zac;
}

void difu_posun(uint32_t n) {
    while (n > cit.difu_len - cit.difu_ofs) {
        n -= cit.difu_len - cit.difu_ofs;
        cit.difu_ofs = cit.difu_len;
        if (cit.vopred.n == 0) return; // never: n lies within what was read
        difu_fill();                   // takes the next piece read ahead
    }
    cit.difu_ofs += n;
}

// ---- The signature, the mark, the header ---------------------------------------------------

bool citaj_signaturu() {
    uint8_t sig[2];
    return difu_read(sig, 2) == 2 && get16(sig) == SIGNATURE_WORD;
}

znacka_t citaj_znacku() {
    uint8_t okno[FILE_MARK_SIZE];
    int32_t got = difu_read(okno, FILE_MARK_SIZE);
    if (got == 0) return ZN_KONIEC;
    if (got != FILE_MARK_SIZE) return ZN_KRATKA;
    return memcmp(okno, FILE_MARK, FILE_MARK_SIZE) == 0 ? ZN_DOBRA : ZN_ZLA;
}

// The window is the last four bytes read, the newest lowest; the zeros it starts with are
// no part of any mark, so the first mark found begins at or after the start.
bool hladaj_znacku() {
    constexpr uint32_t MARK =
        uint32_t(FILE_MARK[0]) << 24 | FILE_MARK[1] << 16 | FILE_MARK[2] << 8 | FILE_MARK[3];
    difu_seek(cit.resync);
    uint32_t okno = 0;
    for (;;) {
        if (cit.difu_ofs == cit.difu_len && difu_fill() <= 0) return false;
        const uint8_t *p = cit.difubuf + cit.difu_ofs, *end = cit.difubuf + cit.difu_len;
        while (p < end) {
            okno = okno << 8 | *p++;
            if (okno == MARK) {
                cit.difu_ofs = uint32_t(p - cit.difubuf);
                return true;
            }
        }
        cit.difu_ofs = cit.difu_len;
    }
}

bool citaj_hlavicku(char rel[MAX_RELPATH + 1], uint32_t *dlzka, FileInfo &sta, FileInfo &nov) {
    uint32_t n = 0;
    bool cela = false;
    for (uint8_t b; difu_read(&b, 1) == 1;) {
        if (b == 0) {
            cela = true;
            break;
        }
        if (n < uint32_t(MAX_RELPATH)) rel[n] = char(b);
        if (n < UINT32_MAX) n++;
    }
    rel[n < uint32_t(MAX_RELPATH) ? n : MAX_RELPATH] = 0;
    *dlzka = n;
    uint8_t raw[2 * FILEINFO_SIZE];
    if (!cela || difu_read(raw, sizeof raw) != int32_t(sizeof raw)) return false;
    fileinfo_unpack(raw, sta);
    fileinfo_unpack(raw + FILEINFO_SIZE, nov);
    cit.resync = difu_tell();
    return true;
}

// ---- The records -------------------------------------------------------------------------

void zaznamy_zaciatok(const FileInfo &nov) {
    cit.nova = 0;
    cit.velkost = uint32_t(nov.size);
}

bool zaznam_citaj_cez(Zaznam *z) {
    uint8_t b[6] = {0, 0, 0, 0, 0, 0};
    const uint8_t *kus = difu_kus(2);
    if (!kus) {
        if (difu_read(b, 2) != 2) {
            difu_seek(cit.resync);
            return false;
        }
        kus = b;
    }
    z->word = get16(kus);
    z->tag = z->word & TAG_MASK;
    z->len = z->word & LEN_MASK;
    z->shift = 0;
    uint32_t n = dlzka_posunu(z->tag);
    if (n == 0) return true;
    if (const uint8_t *s = difu_kus(n)) {
        z->shift = posun_z(z->tag, s);
    } else {
        difu_read(b + 2, n);
        z->shift = posun_z(z->tag, b + 2);
    }
    return true;
}

// ---- The records skipped -------------------------------------------------------------------
//
// From one record the next one's place follows from its bytes alone, so the boundaries of
// every walk form a forest: each node leads to the boundary after it, up to the end of its
// chain (a terminator, a record word cut short). A walk that reaches no remembered
// boundary is made to the end of its chain, past the record where its own size stops it,
// or until it meets a remembered boundary; its nodes are then put in from the end back, so
// that each one knows its sums to the end of the chain and a jump further on it (the
// skew-binary jumps: from any node, the first one where a walk's sum passes its size is
// found in a number of steps logarithmic in the chain's length). So each boundary is read
// once in the run, whatever the order and the number of chains.

namespace {

constexpr uint32_t UZLY_PRVE = 4096; // nodes the memory starts with
// Nodes at most (80 MiB, and 16 MiB of slots): past them, walks that meet no remembered
// boundary are walked whole, as are the chains beyond the last node remembered.
constexpr uint32_t UZLY_MAX = 1u << 21;
constexpr uint32_t ZIADNY = UINT32_MAX;

enum : uint8_t {
    U_ZAZNAM,     // a record
    U_TERMINATOR, // the word 0
    U_KRATKY,     // a record word cut short
    U_OTVORENY,   // not read: the walk that came here stopped at the limit of the nodes
};

uint32_t slot(int64_t pos, uint32_t tabn) {
    return uint32_t((uint64_t(pos) * 0x9E3779B97F4A7C15ull) >> 32) & (tabn - 1);
}

uint32_t najdi(int64_t pos) {
    const Stopy &s = cit.stopy;
    if (s.n == 0) return ZIADNY;
    for (uint32_t i = slot(pos, s.tabn);; i = (i + 1) & (s.tabn - 1)) {
        uint32_t k = s.tab[i];
        if (k == ZIADNY || s.u[k].pos == pos) return k;
    }
}

void do_tabulky(uint32_t k) {
    Stopy &s = cit.stopy;
    uint32_t i = slot(s.u[k].pos, s.tabn);
    while (s.tab[i] != ZIADNY) i = (i + 1) & (s.tabn - 1);
    s.tab[i] = k;
}

// Room for two more nodes (a walk's next boundary, and the one it may end at): false when
// the nodes are at their limit or the memory is not there.
bool miesto() {
    Stopy &s = cit.stopy;
    if (s.plne || s.n + 2 > UZLY_MAX) return s.plne = true, false;
    if (s.n + 2 > s.cap) {
        uint32_t cap = s.cap ? 2 * s.cap : UZLY_PRVE;
        auto *u = static_cast<Uzol *>(dos_alloc(size_t(cap) * sizeof(Uzol)));
        if (!u) return s.plne = true, false;
        if (s.n) memcpy(u, s.u, size_t(s.n) * sizeof(Uzol));
        dos_free(s.u);
        s.u = u;
        s.cap = cap;
    }
    if (2 * (s.n + 2) > s.tabn) {
        uint32_t tabn = s.tabn ? 2 * s.tabn : 2 * UZLY_PRVE;
        auto *tab = static_cast<uint32_t *>(dos_alloc(size_t(tabn) * sizeof(uint32_t)));
        if (!tab) return s.plne = true, false;
        dos_free(s.tab);
        s.tab = tab;
        s.tabn = tabn;
        memset(tab, 0xFF, size_t(tabn) * sizeof(uint32_t));
        for (uint32_t k = 0; k < s.n; k++) do_tabulky(k);
    }
    return true;
}

uint32_t novy(int64_t pos, uint8_t druh) {
    Stopy &s = cit.stopy;
    uint32_t k = s.n++;
    s.u[k] = Uzol{pos, 0, 0, ZIADNY, k, 0, druh};
    do_tabulky(k);
    return k;
}

// Node k's record leads to node p: its sums to the end, and its jump (to where p's jump
// leads when p's jump and the one after it span as many records, else to p).
void napoj(uint32_t k, uint32_t p) {
    Uzol *u = cit.stopy.u;
    uint32_t j = u[p].skok;
    u[k].dalsi = p;
    u[k].nova += u[p].nova;
    u[k].nove += u[p].nove;
    u[k].hlbka = u[p].hlbka + 1;
    u[k].skok = u[p].hlbka - u[j].hlbka == u[j].hlbka - u[u[j].skok].hlbka ? u[j].skok : p;
}

// The chain from the file's position on, to its end or to the first remembered boundary,
// every boundary remembered (the file stands at no remembered one). The node of the
// first one; none when there is no room.
uint32_t prejdi() {
    const uint32_t prvy = cit.stopy.n;
    uint32_t koniec;
    for (;;) {
        int64_t pos = difu_tell();
        if ((koniec = najdi(pos)) != ZIADNY) break;
        if (!miesto()) {
            if (cit.stopy.n == prvy) return ZIADNY;
            koniec = novy(pos, U_OTVORENY);
            break;
        }
        Zaznam z;
        if (!zaznam_citaj(&z)) {
            koniec = novy(pos, U_KRATKY);
            break;
        }
        if (z.word == TERMINATOR) {
            koniec = novy(pos, U_TERMINATOR);
            break;
        }
        uint32_t k = novy(pos, U_ZAZNAM);
        cit.stopy.u[k].nova = z.len;
        if (z.tag == TAG_NEW) {
            difu_preskoc(z.len);
            cit.stopy.u[k].nove = z.len;
        }
    }
    uint32_t k = koniec >= prvy ? koniec : cit.stopy.n;
    for (uint32_t p = koniec; k-- > prvy; p = k) napoj(k, p);
    return prvy;
}

// From node s, the first node where the walk ends: a record whose sum from s passes
// lim (the sum at the boundary after it is below the sum at s less lim), else the end
// of the chain.
uint32_t dojdi(uint32_t s, int64_t lim) {
    const Uzol *u = cit.stopy.u;
    const int64_t prah = int64_t(u[s].nova) - lim;
    auto tu = [&](uint32_t x) {
        return u[x].druh != U_ZAZNAM || int64_t(u[u[x].dalsi].nova) < prah;
    };
    uint32_t x = s;
    while (!tu(x)) x = tu(u[x].skok) ? u[x].dalsi : u[x].skok;
    return x;
}

} // namespace

koniec_t zaznamy_preskoc(Hranica *out, uint64_t *zaznamy) {
    Hranica h{difu_tell(), cit.nova, 0};
    uint64_t pocet = 0;
    koniec_t k = K_PRESAH;
    bool hotovo = false;
    uint32_t s = ZIADNY;
    if (ladenie.stopa) {
        s = najdi(h.pos);
        if (s == ZIADNY) s = prejdi();
    }
    if (s != ZIADNY) {
        const Uzol *u = cit.stopy.u;
        const Uzol &a = u[dojdi(s, int64_t(cit.velkost) - int64_t(h.nova))];
        const Uzol &e = a.druh == U_ZAZNAM ? u[a.dalsi] : a; // where the walk stands then
        pocet = u[s].hlbka - e.hlbka;
        h = Hranica{e.pos, h.nova + (u[s].nova - e.nova), u[s].nove - e.nove};
        hotovo = a.druh != U_OTVORENY;
        k = a.druh == U_ZAZNAM ? K_PRESAH : a.druh == U_TERMINATOR ? K_TERMINATOR : K_KRATKY;
        difu_seek(k == K_KRATKY ? cit.resync : k == K_TERMINATOR ? e.pos + 2 : e.pos);
    }
    while (!hotovo) {
        Zaznam z;
        if (!zaznam_citaj(&z)) {
            k = K_KRATKY;
            break;
        }
        if (z.word == TERMINATOR) {
            k = K_TERMINATOR;
            break;
        }
        pocet++;
        if (z.tag == TAG_NEW) {
            difu_preskoc(z.len);
            h.nove += z.len;
        }
        h.nova += z.len;
        h.pos = difu_tell();
        if (h.nova > cit.velkost) {
            k = K_PRESAH;
            break;
        }
    }
    cit.nova = h.nova;
    *out = h;
    *zaznamy = pocet;
    return k;
}
