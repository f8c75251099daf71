// The reader of the difference file. Map: the buffered bytes; the signature, the mark and
// its search, the header; the records one by one; the records skipped, with the walks
// of dropped entries remembered.
#include "diffile/citac.h"

#include <cstring>

#include "diffile/ladenie.h"
#include "dos/dos.h"

namespace {

uint8_t difubuf[DIFU_BUF];

// The next piece of the file into the buffer: 1, 0 at the end, -1 on a failed read.
// At the end of the file the buffer keeps what it holds, so a seek back stays inside.
int difu_fill() {
    if (cit.pamat) return 0;
    int32_t got = dos_read(cit.difu, difubuf, DIFU_BUF);
    if (got == 0) return 0;
    cit.difu_base += cit.difu_len;
    cit.difu_len = cit.difu_ofs = 0;
    if (got < 0) return -1;
    cit.difu_len = uint32_t(got);
    return 1;
}

} // namespace

Citac cit;

void citac_reset() {
    Stopa stopa = cit.stopa, bezi = cit.bezi;
    cit = Citac{};
    cit.stopa.h = stopa.h;
    cit.stopa.cap = stopa.cap;
    cit.bezi.h = bezi.h;
    cit.bezi.cap = bezi.cap;
}

void citac_uvolni() {
    dos_free(cit.stopa.h);
    dos_free(cit.bezi.h);
    cit.stopa = cit.bezi = Stopa{};
}

// ---- The bytes ---------------------------------------------------------------------------

void difu_start(int handle) {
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
// A walk is a chain of boundaries: from one record the next one's place follows from its
// bytes alone. Two walks that meet at a boundary go on the same way, so the sums of the
// remembered walk from there on tell where the later one stops: at the first boundary
// where its own sum passes its new size, else where the remembered walk ended.

namespace {

constexpr uint32_t STOPA_PRVA = 4096; // boundaries a walk's memory starts with
constexpr uint32_t STOPA_MAX =
    1u << 22; // boundaries at most (96 MiB): a longer walk is kept in part

bool pridaj(Stopa &s, const Hranica &h) {
    if (s.n == s.cap) {
        if (s.cap >= STOPA_MAX) return false;
        uint32_t cap = s.cap ? 2 * s.cap : STOPA_PRVA;
        auto *h2 = static_cast<Hranica *>(dos_alloc(size_t(cap) * sizeof(Hranica)));
        if (!h2) return false;
        if (s.n) memcpy(h2, s.h, size_t(s.n) * sizeof(Hranica));
        dos_free(s.h);
        s.h = h2;
        s.cap = cap;
    }
    s.h[s.n++] = h;
    return true;
}

// The boundaries after which a record of the remembered walk lies: 0 .. posledna(s),
// where posledna(s) is its end (za) when it stopped at its own size or was kept in part,
// else the boundary of its terminator or of the word cut short.
uint32_t posledna(const Stopa &s) {
    return s.koniec == K_PRESAH ? s.n : s.n - 1;
}
const Hranica &hranica(const Stopa &s, uint32_t k) {
    return k < s.n ? s.h[k] : s.za;
}

// The first boundary k in (j, posledna(s)] whose sum from boundary j passes lim, or
// posledna(s) + 1 when none does.
uint32_t prva_nad(const Stopa &s, uint32_t j, uint64_t lim) {
    uint32_t lo = j + 1, hi = posledna(s) + 1;
    uint64_t od = s.h[j].nova;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (hranica(s, mid).nova - od > lim)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The first remembered boundary at or after pos.
uint32_t od_pozicie(const Stopa &s, int64_t pos) {
    uint32_t lo = 0, hi = s.n;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (s.h[mid].pos < pos)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

koniec_t zaznamy_preskoc(Hranica *out, uint64_t *zaznamy) {
    Stopa &s = cit.stopa, &b = cit.bezi;
    b.n = 0;
    bool cela = true; // every boundary of this walk is in b
    Hranica h{difu_tell(), cit.nova, 0};
    uint64_t pocet = 0;
    if (!ladenie.stopa) s.n = 0;
    uint32_t j = od_pozicie(s, h.pos);
    koniec_t k;
    for (;;) {
        while (j < s.n && s.h[j].pos < h.pos) j++;
        if (j < s.n && s.h[j].pos == h.pos) {
            // The rest of the chain is the remembered walk's from boundary j.
            const Hranica od = s.h[j];
            uint32_t stop = prva_nad(s, j, uint64_t(cit.velkost) - h.nova);
            uint32_t po = stop <= posledna(s) ? stop : posledna(s);
            const Hranica &tam = hranica(s, po);
            pocet += po - j;
            h = Hranica{tam.pos, h.nova + (tam.nova - od.nova), h.nove + (tam.nove - od.nove)};
            cela = false;
            if (stop <= posledna(s)) {
                difu_seek(h.pos);
                k = K_PRESAH;
                break;
            }
            if (s.koniec == K_TERMINATOR) {
                difu_seek(s.za.pos);
                k = K_TERMINATOR;
                break;
            }
            if (s.koniec == K_KRATKY) {
                difu_seek(cit.resync);
                k = K_KRATKY;
                break;
            }
            difu_seek(h.pos); // the remembered walk knows no further: on from its end
            j = s.n;
        }
        if (cela) cela = pridaj(b, h);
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
    if (cela) {
        // This walk is remembered in place of the one before.
        Stopa t = s;
        s = b;
        b = t;
        s.koniec = k;
        s.za = k == K_TERMINATOR ? Hranica{difu_tell(), h.nova, h.nove} : h;
    }
    cit.nova = h.nova;
    *out = h;
    *zaznamy = pocet;
    return k;
}
