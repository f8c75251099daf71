// The records of one entry of mode U, applied to the new file: old data from the old
// file (its image when it has one), new data from the difference file. The reader
// (diffile/citac.h) says what each record is and where the records end; this file only
// applies them. Map: one record of each kind; the look-ahead at the old data to come; a
// run of records in registers; the loop.
#include <cstring>

#include "diffile/ladenie.h"
#include "run/run.h"
#include "update/spravy.h"
#include "update/update.h"

namespace {

// Bytes that cannot be read are written as zeros.
void dopln_nulami(int32_t got, uint16_t n) {
    if (got < 0) got = 0;
    if (uint32_t(got) < n) memset(pol.bf1 + got, 0, n - uint32_t(got));
}

void zapis_novy(uint16_t n) {
    if (pol.novy != -1) novy_zapis(pol.novy, pol.bf1, n);
}

// Moves the old file to pozs; a position before its start reads as nothing.
void posun_stary() {
    stary_seek(pol.stary, pol.pozs >= 0 ? pol.pozs : dos_length(pol.stary));
}

void stare_data(uint16_t len, int32_t shift, uint64_t nova) {
    if (shift != 0) {
        pol.pozs = int32_t(uint32_t(pol.pozs) + uint32_t(shift));
        if (pol.stary != -1) posun_stary();
    }
    if (nast.full) {
        char line[96];
        snprintf(line, sizeof line, "%05lx: shft %-ld, old %d from %05lx\n",
                 (unsigned long)uint32_t(nova), long(shift), int(len),
                 (unsigned long)uint32_t(pol.pozs));
        zapis(line);
    }
    uint16_t done = 0;
    // From the image straight to the new file; what lies past its end, as below.
    if (pol.stary != -1 && stary_v_obraze()) done = uint16_t(stary_do_noveho(pol.novy, len));
    while (done < len) {
        uint16_t n = len - done < nast.VELBUF ? uint16_t(len - done) : nast.VELBUF;
        dopln_nulami(pol.stary != -1 ? stary_citaj(pol.stary, pol.bf1, n) : 0, n);
        zapis_novy(n);
        done = uint16_t(done + n);
    }
    pol.pozs = int32_t(uint32_t(pol.pozs) + len);
}

void nove_data(uint16_t len, uint64_t nova) {
    if (nast.full) {
        char line[64];
        snprintf(line, sizeof line, "%05lx: new %d\n", (unsigned long)uint32_t(nova), int(len));
        zapis(line);
    }
    // Straight from the reader's buffer when the record lies whole in it.
    const uint8_t *kus = pol.novy != -1 ? difu_kus(len) : nullptr;
    if (kus) {
        novy_zapis(pol.novy, kus, len);
        return;
    }
    for (uint16_t done = 0; done < len;) {
        uint16_t n = len - done < nast.VELBUF ? uint16_t(len - done) : nast.VELBUF;
        dopln_nulami(difu_read(pol.bf1, n), n);
        zapis_novy(n);
        done = uint16_t(done + n);
    }
}

// Looking ahead: the old data of the next records is asked for while the current one
// is applied, since short copies from all over the old file would each wait on memory.
// predpos is the difference file's position of the next record to look at, predpozs
// the old file's position before it, predn the records looked at ahead of the current.
constexpr uint32_t DOPREDU = 16;
int64_t predpos = -1;
uint32_t predpozs = 0;
uint32_t predn = 0;

// Looks ahead over the records from q (up to end) until *ahead of them have been looked
// at, asking for the old data of each old-data record; *old follows the old position.
// Returns where it stopped: at the terminator or the first record not whole before end.
inline const uint8_t *pozri(const uint8_t *q, const uint8_t *end, uint32_t *old, uint32_t *ahead) {
    for (; *ahead < DOPREDU; ++*ahead) {
        Zaznam z;
        uint32_t dlzka = zaznam_z(q, uint32_t(end - q), &z);
        if (dlzka == 0 || z.word == TERMINATOR) break;
        if (z.tag == TAG_NEW) {
            if (uint32_t(end - q) - dlzka < z.len) break;
            q += dlzka + z.len;
            continue;
        }
        *old += uint32_t(z.shift);
        stary_priprav(int32_t(*old));
        *old += z.len;
        q += dlzka;
    }
    return q;
}

void pozri_dopredu() {
    int64_t teraz = difu_tell();
    if (predpos < teraz) {
        predpos = teraz;
        predpozs = uint32_t(pol.pozs);
        predn = 0;
    }
    uint32_t n = 0;
    const uint8_t *b = difu_dopredu(predpos, &n);
    if (b) predpos += pozri(b, b + n, &predpozs, &predn) - b;
}

// The plain records: each makes 1 to PLNY bytes, taken from bytes that lie, PLNY
// of them and more, inside the reader's buffer or the old file's image, and goes into
// the new file's buffer with PLNY bytes of room. Such a record moves as one block of
// PLNY bytes, without a branch on its length; what lies beyond its own bytes is
// overwritten by the records after it, or never written out.
constexpr uint32_t PLNY = 16;
constexpr uint32_t OKRAJ = 2 + PLNY; // bytes of the reader's buffer a plain record needs
// Plain records are read VOPRED ahead of the one being moved, their sources kept in a
// ring, and the old data of each is asked for when it is read: the records of edited
// text copy a few bytes each from all over the old file, and each copy would otherwise
// wait on memory. The progress line is looked at after every TEPLOMER_PO of them and
// after the last (about a microsecond of work: the line cannot show the difference).
constexpr uint32_t VOPRED = 128;
constexpr uint32_t KRUH = 2 * VOPRED; // a power of 2
constexpr uint32_t TEPLOMER_PO = 64;
struct Kus {
    const uint8_t *od;
    uint32_t len;
};

inline void blok(uint8_t *to, const uint8_t *from) {
    uint8_t t[PLNY];
    memcpy(t, from, PLNY);
    memcpy(to, t, PLNY);
}

// A run of records applied with the reader's, the old file's and the new file's
// positions in registers: in data that is not in the old file new-data records come one
// after the other, one for each search cycle, and edited text is a long run of records
// of a few bytes each; most of their cost was reloading the run-wide state after every
// store, then the branches on each record's length and kind (a plain record is read
// and moved without either) and the waits on the old data.
// Plain records go through the ring (above); any other record is applied as the
// general loop applies it, the progress line after it, and the old data of the records
// DOPREDU ahead is asked for meanwhile. The run ends before the first record that does
// not lie whole in the reader's buffer, would not fit in the new file's buffer or would
// pass the end of the new file, or whose old data is not all in the image or would have
// to come from before the old file's start: the general loop goes on from there.
void behom() {
    const uint8_t *const zaciatok = cit.difubuf + cit.difu_ofs;
    const uint8_t *const end = cit.difubuf + cit.difu_len;
    const uint8_t *p = zaciatok;
    uint8_t *out = vyst.outbuf + vyst.outlen, *const outend = vyst.outbuf + OUT_BUF;
    const uint64_t size = cit.velkost;
    uint64_t nova = cit.nova;
    const bool stare_ok = pol.stary != -1 && stary_v_obraze();
    const uint8_t *const img = obr.obraz;
    int64_t ip = obr.obrazpos;
    uint32_t old = uint32_t(pol.pozs); // wraps as the general loop's sum does
    // The last place of the image a plain record may copy from.
    const int64_t imgkraj = stare_ok ? obr.obrazlen - PLNY : -1;
    // The look-ahead of the long way: q is qn records ahead of p, qold the old position.
    const uint8_t *q = p;
    uint32_t qold = old, qn = 0;
    Kus kruh[KRUH];
    for (;;) {
        // The plain records from p on: read up to VOPRED ahead of the one moved.
        uint8_t *o = out; // where the next one read goes
        uint32_t citane = 0, presunute = 0;
        bool dalej = true;
        for (;;) {
            if (dalej) {
                uint32_t w = end - p >= OKRAJ ? get16(p) : TERMINATOR, len = w & LEN_MASK;
                uint32_t tag = w >> 14; // old data 1, 2 or 3: its record's bytes twice as many
                int32_t shift = tag == 2   ? int32_t(int16_t(get16(p + 2)))
                                : tag == 3 ? int32_t(get32(p + 2))
                                           : 0;
                uint32_t from = old + uint32_t(shift);
                int64_t at = shift != 0 ? int64_t(int32_t(from)) : ip;
                bool nove = tag == 0;
                dalej = w != TERMINATOR && len <= PLNY && len <= size - nova &&
                        outend - o >= PLNY && (nove || (len > 0 && at >= 0 && at <= imgkraj));
                if (dalej) {
                    const uint8_t *od = nove ? p + 2 : img + at;
                    __builtin_prefetch(od);
                    __builtin_prefetch(od + PLNY - 1);
                    kruh[citane++ % KRUH] = Kus{od, len};
                    ip = nove ? ip : at + len;
                    old = nove ? old : from + len;
                    p += nove ? 2 + len : 2 * tag;
                    o += len;
                    nova += len;
                }
                if (dalej && citane - presunute <= VOPRED) continue;
            }
            if (presunute == citane) break;
            const Kus &k = kruh[presunute++ % KRUH];
            blok(out, k.od);
            out += k.len;
            if (presunute % TEPLOMER_PO == 0 || presunute == citane) {
                pol.newpt = int32_t(nova - uint64_t(o - out));
                teplomer();
            }
        }
        // One record the long way, or the end of the run.
        Zaznam z;
        uint32_t dlzka = zaznam_z(p, uint32_t(end - p), &z);
        if (dlzka == 0 || z.word == TERMINATOR) break;
        if (uint32_t(outend - out) < z.len || z.len > size - nova) break;
        if (z.tag == TAG_NEW) {
            if (uint32_t(end - p) - dlzka < z.len) break;
            prenes(out, p + dlzka, z.len);
            p += dlzka + z.len;
        } else {
            if (z.len == 0) break; // the general loop takes such runs
            uint32_t from = old + uint32_t(z.shift);
            int64_t at = z.shift != 0 ? int64_t(int32_t(from)) : ip;
            if (!stare_ok || at < 0 || at > obr.obrazlen || obr.obrazlen - at < z.len) break;
            if (q <= p) {
                q = p;
                qold = old;
                qn = 0;
            }
            q = pozri(q, end, &qold, &qn);
            prenes(out, obr.obraz + at, z.len);
            ip = at + z.len;
            old = from + z.len;
            p += dlzka;
        }
        if (qn > 0) qn--;
        out += z.len;
        nova += z.len;
        pol.newpt = int32_t(nova);
        teplomer();
    }
    if (p == zaciatok) return;
    cit.difu_ofs = uint32_t(p - cit.difubuf);
    cit.nova = nova;
    vyst.outlen = uint32_t(out - vyst.outbuf);
    obr.obrazpos = ip;
    pol.pozs = int32_t(old);
    predpos = -1; // the general loop looks ahead from where it stands
}

// The rest of a run of old-data records of length 0 (mode C never writes one): they only
// move the old position, so they are applied in one step, the seek of the last shift
// that is not 0 made once (the ones before it are overtaken by it).
void nulove_dalej() {
    uint64_t n;
    uint32_t sucet;
    bool posun;
    if (!nulove_preskoc(&n, &sucet, &posun)) return;
    pol.pozs = int32_t(uint32_t(pol.pozs) + sucet);
    if (posun && pol.stary != -1) posun_stary();
    teplomer();
}

// Records that are only read: where they end is all that matters.
void preskoc() {
    Hranica h;
    uint64_t n;
    if (zaznamy_preskoc(&h, &n) == K_KRATKY) {
        hlas(TEXT_PREDCASNY);
        beh.errlvl = 8;
    }
    pol.newpt = int32_t(cit.nova < uint64_t(INT32_MAX) ? cit.nova : uint64_t(INT32_MAX));
}

} // namespace

void zaznamy(bool pouzi) {
    zaznamy_zaciatok(pol.nov);
    // Without a new file and without the full log a record has no effect but its place.
    if (!pouzi || (pol.novy == -1 && !nast.full)) return preskoc();
    predpos = -1;
    davky_zaciatok();
    bool stare = true; // the last record was old data: those come in runs, so look ahead
    for (;;) {
        davky();
        if (!nast.full && pol.novy != -1 && ladenie.behom) behom();
        if (stare && stary_v_obraze()) pozri_dopredu();
        if (predn > 0) predn--;
        Zaznam z;
        if (!zaznam_citaj(&z)) {
            hlas(TEXT_PREDCASNY);
            beh.errlvl = 8;
            return;
        }
        if (z.word == TERMINATOR) return;
        stare = z.tag != TAG_NEW;
        if (stare)
            stare_data(z.len, z.shift, cit.nova);
        else
            nove_data(z.len, cit.nova);
        bool koniec = zaznam_koniec(z.len);
        pol.newpt = int32_t(cit.nova < uint64_t(INT32_MAX) ? cit.nova : uint64_t(INT32_MAX));
        if (koniec) return;
        teplomer();
        if (stare && z.len == 0 && !nast.full && ladenie.nulove) nulove_dalej();
    }
}
