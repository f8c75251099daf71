// One entry of mode U: check the old file, rebuild the new one from the records, check
// the result.
//
// The new file is always built under a free name in its own directory and renamed onto
// its place at the end. So nothing already in the NEW tree is ever written through (a
// link there is replaced, its target stays as it was), and when OLD and NEW are one
// directory the old file is done with before anything takes its name. A rebuilt file
// that fails its checks takes the place of anything but the entry's own old file.
#include <cstring>

#include "diffile/crc.h"
#include "dos/dos.h"
#include "run/run.h"
#include "update/update.h"

namespace {

char novacesta[FULLPATH]; // nadr + relative path: where the new file belongs
char docasna[FULLPATH];   // the name it is built under

void hlas_cislo(const char *format, long n) {
    char text[128];
    snprintf(text, sizeof text, format, n);
    hlas(text);
}

void spoj(char *out, const char *root, const char *rel) {
    snprintf(out, FULLPATH, "%s%s", root, rel);
}

// Sizes are compared as the unsigned 32 bits they are stored in.
int64_t ulozena(int32_t size) {
    return int64_t(uint32_t(size));
}

// Characters of the relative path up to its last separator.
size_t adresar_dlzka(const char *rel) {
    size_t k = 0;
    for (size_t i = 0; rel[i]; i++)
        if (rel[i] == '\\' || rel[i] == '/') k = i + 1;
    return k;
}

bool pridlha(const char *rel) {
    size_t r = strlen(rel), s = strlen(sadr), n = strlen(nadr);
    return s + r >= size_t(FULLPATH) || n + r >= size_t(FULLPATH) ||
           n + adresar_dlzka(rel) + TEMPNAME_LEN >= size_t(FULLPATH);
}

size_t skutocne; // characters of the entry's path whose directories odmietni found

// A path that may not be used: reported, and nothing of it is opened or created.
bool odmietni(const char *rel) {
    char zly[PATHBUF];
    skutocne = 0;
    if (cesta_mimo(rel))
        hlas_cesta("!!! Cesta '%s' vedie mimo noveho adresara, subor sa preskoci\n", rel);
    else if (pridlha(rel))
        hlas_cesta("!!! Cesta '%s' je pridlha, subor sa preskoci\n", rel);
    else if (cesta_cez_odkaz(rel, zly, sizeof zly, &skutocne))
        hlas_cesta("!!! '%s' nie je adresar (odkaz alebo subor), subor sa preskoci\n", zly);
    else
        return false;
    errlvl = 13;
    return true;
}

// The old file opened, checked and set to its start. false when there is none open.
bool otvor_stary(const char *rel) {
    if (sta.size == MISSING_SIZE) return false;
    char path[FULLPATH];
    spoj(path, sadr, rel);
    stary = dos_open(path);
    if (stary < 0) {
        stary = -1;
        hlas("!!! Chyba pri otvoreni minuleho suboru.\n");
        errlvl = 10;
        return false;
    }
    uint32_t crc = stary_crc(stary);
    if (crc != sta.crc || crc_readerr) {
        hlas("!!! Chyba CRC minuleho suboru \n");
        errlvl = 11;
    }
    uint8_t ft[4];
    if (dos_getftime(stary, ft) != 0 || memcmp(ft, sta.ftime, 4) != 0)
        hlas(" (Nesuhlasi cas minuleho suboru) \n");
    if (dos_length(stary) != ulozena(sta.size)) {
        hlas_cislo("!!! Nesuhlasi velkost minuleho suboru, ma byt %ld \n", long(sta.size));
        errlvl = 12;
    }
    stary_seek(stary, 0);
    return true;
}

// The directories and the file to write into; novy is -1 when that failed.
void vytvor_novy(const char *rel) {
    spoj(novacesta, nadr, rel);
    int err = vytvor_adresare(rel, skutocne);
    dos_kind_t k = dos_kind(novacesta);
    if (!err && (k == DOS_DIR || k == DOS_OTHER)) err = DOSERR_ACCESS;
    if (!err) {
        novy = vytvor_docasny(novacesta, docasna, nov.attr);
        if (novy < 0)
            err = dos_errno;
        else
            novy_zaciatok();
    }
    if (!err) return;
    novy = -1;
    hlas_cislo("!!! Chyba %d pri vytvarani noveho suboru.\n", err);
    errlvl = 13;
}

// Bytes that cannot be read are written as zeros.
void dopln_nulami(int32_t got, uint16_t n) {
    if (got < 0) got = 0;
    if (uint32_t(got) < n) memset(bf1 + got, 0, n - uint32_t(got));
}

void zapis_novy(uint16_t n) {
    if (novy != -1) novy_zapis(novy, bf1, n);
}

// Moves the old file to pozs; a position before its start reads as nothing.
void posun_stary() {
    stary_seek(stary, pozs >= 0 ? pozs : dos_length(stary));
}

void stare_data(uint16_t len, int32_t shift, uint32_t nova, bool pouzi) {
    if (shift != 0) {
        pozs = int32_t(uint32_t(pozs) + uint32_t(shift));
        if (pouzi && stary != -1) posun_stary();
    }
    if (pouzi && full) {
        char line[96];
        snprintf(line, sizeof line, "%05lx: shft %-ld, old %d from %05lx\n", (unsigned long)nova,
                 long(shift), int(len), (unsigned long)uint32_t(pozs));
        zapis(line);
    }
    uint16_t done = 0;
    // From the image straight to the new file; what lies past its end, as below.
    if (pouzi && stary != -1 && stary_v_obraze()) done = uint16_t(stary_do_noveho(novy, len));
    while (pouzi && done < len) {
        uint16_t n = len - done < VELBUF ? uint16_t(len - done) : VELBUF;
        dopln_nulami(stary != -1 ? stary_citaj(stary, bf1, n) : 0, n);
        zapis_novy(n);
        done = uint16_t(done + n);
    }
    pozs = int32_t(uint32_t(pozs) + len);
}

void nove_data(uint16_t len, uint32_t nova, bool pouzi) {
    if (pouzi && full) {
        char line[64];
        snprintf(line, sizeof line, "%05lx: new %d\n", (unsigned long)nova, int(len));
        zapis(line);
    }
    // Straight from the reader's buffer when the record lies whole in it.
    const uint8_t *kus = pouzi && novy != -1 ? difu_kus(len) : nullptr;
    if (kus) {
        novy_zapis(novy, kus, len);
        return;
    }
    for (uint16_t done = 0; done < len;) {
        uint16_t n = len - done < VELBUF ? uint16_t(len - done) : VELBUF;
        dopln_nulami(difu_read(bf1, n), n);
        if (pouzi) zapis_novy(n);
        done = uint16_t(done + n);
    }
}

// Bytes of the shift behind a record word with this tag.
uint32_t dlzka_posunu(uint16_t tag) {
    return tag == TAG_OLD16 ? 2 : tag == TAG_OLD32 ? 4 : 0;
}

// The shift of a record with this tag, from the dlzka_posunu(tag) bytes at b.
int32_t posun_z(uint16_t tag, const uint8_t *b) {
    return tag == TAG_OLD16 ? int16_t(get16(b)) : tag == TAG_OLD32 ? int32_t(get32(b)) : 0;
}

// The shift of an old-data record; bytes cut off by the end of the file count as 0.
int32_t posun(uint16_t tag) {
    uint32_t n = dlzka_posunu(tag);
    if (n == 0) return 0;
    if (const uint8_t *kus = difu_kus(n)) return posun_z(tag, kus);
    uint8_t b[4] = {0, 0, 0, 0};
    difu_read(b, n);
    return posun_z(tag, b);
}

// Looking ahead: the old data of the next records is asked for while the current one
// is applied, since short copies from all over the old file would each wait on memory.
// predpos is the difference file's position of the next record to look at, predpozs
// the old file's position before it, predn the records looked at ahead of the current.
constexpr uint32_t DOPREDU = 16;
int64_t predpos = -1;
uint32_t predpozs = 0;
uint32_t predn = 0;

// The length of the record at b (n bytes there) before its data, and its shift; 0 when
// the word is the terminator or not all of it is there.
uint32_t hlavicka_zaznamu(const uint8_t *b, uint32_t n, int32_t *shift) {
    if (n < 2 || get16(b) == TERMINATOR) return 0;
    uint16_t tag = get16(b) & TAG_MASK;
    uint32_t dlzka = 2 + dlzka_posunu(tag);
    if (n < dlzka) return 0;
    *shift = posun_z(tag, b + 2);
    return dlzka;
}

// Looks ahead over the records from q (up to end) until *ahead of them have been looked
// at, asking for the old data of each old-data record; *old follows the old position.
// Returns where it stopped: at the terminator or the first record not whole before end.
inline const uint8_t *pozri(const uint8_t *q, const uint8_t *end, uint32_t *old, uint32_t *ahead) {
    for (; *ahead < DOPREDU; ++*ahead) {
        int32_t shift = 0;
        uint32_t dlzka = hlavicka_zaznamu(q, uint32_t(end - q), &shift);
        if (dlzka == 0) break;
        uint32_t len = get16(q) & LEN_MASK;
        if ((get16(q) & TAG_MASK) == TAG_NEW) {
            if (uint32_t(end - q) - dlzka < len) break;
            q += dlzka + len;
            continue;
        }
        *old += uint32_t(shift);
        stary_priprav(int32_t(*old));
        *old += len;
        q += dlzka;
    }
    return q;
}

void pozri_dopredu() {
    int64_t teraz = difu_tell();
    if (predpos < teraz) {
        predpos = teraz;
        predpozs = uint32_t(pozs);
        predn = 0;
    }
    uint32_t n = 0;
    const uint8_t *b = difu_dopredu(predpos, &n);
    if (b) predpos += pozri(b, b + n, &predpozs, &predn) - b;
}

// A run of records applied with the reader's, the old file's and the new file's
// positions in registers: in data that is not in the old file new-data records come one
// after the other, one for each search cycle, and edited text is a long run of records
// of a few bytes each; most of their cost was reloading the run-wide state after every
// store. Each record is applied as the general loop applies it, the progress line after
// it, and the old data of the record DOPREDU ahead is asked for meanwhile. The run ends
// before the first record that does not lie whole in the reader's buffer, would not fit
// in the new file's buffer or would pass the end of the new file, or whose old data is
// not all in the image or would have to come from before the old file's start: the
// general loop goes on from there. Returns the bytes of the new file made so far.
uint32_t behom(uint32_t nova) {
    const uint8_t *const zaciatok = difubuf + difu_ofs, *const end = difubuf + difu_len;
    const uint8_t *p = zaciatok;
    uint8_t *out = outbuf + outlen, *const outend = outbuf + OUT_BUF;
    const uint32_t size = uint32_t(nov.size);
    const bool stare_ok = stary != -1 && stary_v_obraze();
    int64_t ip = imagepos;
    uint32_t old = uint32_t(pozs); // wraps as the general loop's sum does
    // The look-ahead: q is qn records ahead of p, and qold the old position there.
    const uint8_t *q = p;
    uint32_t qold = old, qn = 0;
    while (end - p >= 2) {
        uint16_t word = get16(p);
        uint32_t len = word & LEN_MASK;
        if (uint32_t(outend - out) < len || len > size - nova) break;
        if ((word & TAG_MASK) == TAG_NEW) {
            if (word == TERMINATOR || uint32_t(end - p) < 2 + len) break;
            prenes(out, p + 2, len);
            p += 2 + len;
        } else {
            uint16_t tag = word & TAG_MASK;
            uint32_t dlzka = 2 + dlzka_posunu(tag);
            if (!stare_ok || uint32_t(end - p) < dlzka) break;
            int32_t shift = posun_z(tag, p + 2);
            uint32_t from = old + uint32_t(shift);
            int64_t at = shift != 0 ? int64_t(int32_t(from)) : ip;
            if (at < 0 || at > imagelen || imagelen - at < len) break;
            if (q <= p) {
                q = p;
                qold = old;
                qn = 0;
            }
            q = pozri(q, end, &qold, &qn);
            prenes(out, image + at, len);
            ip = at + len;
            old = from + len;
            p += dlzka;
        }
        if (qn > 0) qn--;
        out += len;
        nova += len;
        newpt = int32_t(nova);
        teplomer();
    }
    if (p == zaciatok) return nova;
    difu_ofs = uint32_t(p - difubuf);
    outlen = uint32_t(out - outbuf);
    imagepos = ip;
    pozs = int32_t(old);
    predpos = -1; // the general loop looks ahead from where it stands
    return nova;
}

// The records up to the terminator. With pouzi false they are only read and dropped.
void zaznamy(int64_t resync, bool pouzi) {
    uint32_t nova = 0;
    predpos = -1;
    bool stare = true; // the last record was old data: those come in runs, so look ahead
    for (;;) {
        if (pouzi && !full && novy != -1) nova = behom(nova);
        if (pouzi && stare && stary_v_obraze()) pozri_dopredu();
        if (predn > 0) predn--;
        uint8_t w[2];
        const uint8_t *slovo = difu_kus(2);
        if (!slovo && difu_read(w, 2) != 2) {
            hlas("!!! Predcasny koniec rozdieloveho suboru\n");
            errlvl = 8;
            difu_seek(resync);
            return;
        }
        uint16_t word = get16(slovo ? slovo : w);
        if (word == TERMINATOR) return;
        uint16_t tag = word & TAG_MASK, len = word & LEN_MASK;
        int32_t shift = posun(tag);
        stare = tag != TAG_NEW;
        if (stare)
            stare_data(len, shift, nova, pouzi);
        else
            nove_data(len, nova, pouzi);
        nova += len;
        newpt = int32_t(nova);
        if (nova > uint32_t(nov.size)) return;
        if (pouzi) teplomer();
    }
}

// The stored date and time, then the checksum and the size; true when both match.
bool skontroluj_novy() {
    uint32_t crc = CRC_START;
    int64_t dlzka = -1;
    bool chyba = false;
    if (novy != -1) {
        crc = novy_crc(novy); // writes out the last bytes before the date is set
        dos_setftime(novy, nov.ftime);
        chyba = crc_readerr != 0;
        dlzka = dos_length(novy);
    }
    bool dobry = true;
    if (crc != nov.crc || chyba) {
        hlas("!!! Chyba CRC noveho suboru \n");
        errlvl = 14;
        dobry = false;
    }
    if (dlzka != ulozena(nov.size)) {
        hlas_cislo("!!! Nesuhlasi velkost noveho suboru, ma byt %ld \n", long(nov.size));
        errlvl = 15;
        dobry = false;
    }
    return dobry;
}

// Whether the place of the new file holds the file of the OLD tree of the same relative
// path (OLD and NEW one directory, under any spelling), whether or not the entry could
// open it or even says there was one.
bool je_stary(const char *rel) {
    char path[FULLPATH];
    spoj(path, sadr, rel);
    dos_id old, target;
    return dos_kind(novacesta) == DOS_FILE && dos_pathid(novacesta, &target) == 0 &&
           dos_pathid(path, &old) == 0 && dos_sameid(old, target);
}

// The finished file onto its place, unless it failed and would take the old file's.
void umiestni(bool dobry, const char *rel) {
    if (!dobry && je_stary(rel)) {
        dos_remove(docasna);
        hlas_cesta("!!! Novy subor '%s' nepresiel kontrolou, minuly subor ostava\n", rel);
        return;
    }
    if (dos_rename(docasna, novacesta) != 0) {
        int err = dos_errno;
        dos_remove(docasna);
        hlas_cislo("!!! Chyba %d pri vytvarani noveho suboru.\n", err);
        errlvl = 13;
    }
}

void uzavri(const char *rel, bool otvoreny) {
    if (stary != -1) dos_close(stary);
    stary = -1;
    stary_koniec();
    bool dobry = skontroluj_novy();
    if (novy != -1) {
        dos_close(novy);
        novy = -1;
        umiestni(dobry, rel);
    }
    files++;
    if (otvoreny) bytesold += sta.size;
    bytesnew += nov.size;
    teplomer_zmaz();
}

} // namespace

void rebuildfile(const char *rel, int64_t resync) {
    stary = novy = -1;
    pozs = newpt = 0;
    ofs1 = 0;
    if (odmietni(rel)) {
        zaznamy(resync, false);
        return;
    }
    bool otvoreny = otvor_stary(rel);
    vytvor_novy(rel);
    zaznamy(resync, true);
    uzavri(rel, otvoreny);
}
