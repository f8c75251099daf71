// The entries of a difference file as mode U reads them: the same reader, the same
// order of faults, the same texts. Nothing but the difference file is opened here.
#include <cstring>

#include "diffile/crc.h"
#include "dos/dos.h"
#include "info/info.h"
#include "update/spravy.h"
#include "update/update.h"

void hlasenie(Udaj &p, int64_t pos, int kod, const char *format, const char *path, long cislo) {
    if (p.nhl == HLASENI_MAX) return;
    Hlasenie &h = p.hl[p.nhl++];
    h.pos = pos;
    h.kod = kod;
    if (path) {
        char shown[FULLPATH];
        tlacitelne(shown, sizeof shown, path);
        snprintf(h.text, sizeof h.text, format, shown);
    } else {
        snprintf(h.text, sizeof h.text, format, cislo);
    }
}

bool info_otvor(const char *path, Udaj &p, bool pohlad) {
    citac_reset();
    p.nhl = 0;
    int h = dos_open(path);
    if (h < 0) {
        char shown[PATHBUF];
        tlacitelne(shown, sizeof shown, path);
        Hlasenie &x = p.hl[p.nhl++];
        x.pos = 0;
        x.kod = 6;
        snprintf(x.text, sizeof x.text, TEXT_NEOTVORENY, dos_errno, shown);
        return false;
    }
    difu_start(h);
    // Read where it lies in memory, with no copy: the whole file as one view.
    int64_t len = pohlad ? dos_length(h) : 0;
    const uint8_t *v = len > 0 && len < int64_t(UINT32_MAX) ? dos_view(h, len) : nullptr;
    if (v && dos_view_whole()) {
        difu_pamat(v, uint32_t(len));
        cit.difu = h;
    } else if (v) {
        dos_view_end();
    }
    if (!citaj_signaturu()) {
        hlasenie(p, 0, 7, TEXT_SIGNATURA);
        info_zavri();
        return false;
    }
    return true;
}

void info_zavri() {
    if (cit.pamat) dos_view_end();
    if (cit.difu != -1) dos_close(cit.difu);
    cit.difu = -1;
}

namespace {

// Whether mode U drops the entry before it looks at any tree: 13 for its path, 9 for
// its sizes (in mode U's order), else 0.
int odmietnuta(const Udaj &p) {
    if (cesta_mimo(p.rel)) return 13;
    if (p.dlzka > uint32_t(MAX_RELPATH)) return 13;
    if (!velkosti_mozne(p.sta, p.nov)) return 9;
    return 0;
}

void odmietni(Udaj &p) {
    if (p.odmietnuta == 9)
        hlasenie(p, p.pos, 9, TEXT_POSKODENY, p.rel);
    else if (cesta_mimo(p.rel))
        hlasenie(p, p.pos, 13, TEXT_MIMO, p.rel);
    else if (p.odmietnuta == 13)
        hlasenie(p, p.pos, 13, TEXT_PRIDLHA, p.rel);
}

// The records one by one: the old position as mode U follows it, to find old data
// outside the stated old size, and the checksum of what they make when no old file is
// needed (old data then reads as zeros).
void po_jednom(Udaj &p, bool podrobne) {
    static uint8_t nuly[MAX_RECORD];
    static uint8_t lit[MAX_RECORD];
    const bool bez_stareho = p.sta.size == MISSING_SIZE;
    const bool sucet = podrobne && bez_stareho; // only then the records alone decide it
    const int64_t stara = int64_t(uint32_t(p.sta.size));
    uint32_t crc = CRC_START;
    int32_t pozs = 0;
    for (;;) {
        int64_t at = difu_tell();
        Zaznam z;
        if (!zaznam_citaj(&z)) {
            p.koniec = K_KRATKY;
            p.koniec_pos = at;
            break;
        }
        if (z.word == TERMINATOR) {
            p.koniec = K_TERMINATOR;
            p.koniec_pos = difu_tell();
            break;
        }
        p.zaznamov++;
        if (z.tag == TAG_NEW) {
            p.nove += z.len;
            if (!sucet) {
                difu_preskoc(z.len);
            } else if (const uint8_t *kus = difu_kus(z.len)) {
                crc = blkcrc32(kus, z.len, crc);
            } else {
                int32_t got = difu_read(lit, z.len);
                if (got < 0) got = 0;
                if (uint32_t(got) < z.len) memset(lit + got, 0, z.len - uint32_t(got));
                crc = blkcrc32(lit, z.len, crc);
            }
        } else if (podrobne) {
            pozs = int32_t(uint32_t(pozs) + uint32_t(z.shift));
            if (!bez_stareho && p.mimo_stareho < 0 && z.len > 0 &&
                (pozs < 0 || int64_t(pozs) + z.len > stara))
                p.mimo_stareho = at;
            pozs = int32_t(uint32_t(pozs) + z.len);
            if (sucet) crc = blkcrc32(nuly, z.len, crc);
        }
        if (zaznam_koniec(z.len)) {
            p.koniec = K_PRESAH;
            p.koniec_pos = difu_tell();
            break;
        }
    }
    p.nova = cit.nova;
    p.crc_znamy = sucet;
    p.crc = crc;
}

void preskoc(Udaj &p) {
    Hranica h;
    p.koniec = zaznamy_preskoc(&h, &p.zaznamov);
    p.koniec_pos = p.koniec == K_KRATKY ? h.pos : difu_tell();
    p.nova = h.nova;
    p.nove = h.nove;
}

} // namespace

bool info_hlavicka(Udaj &p) {
    p.nhl = 0;
    int64_t pos = difu_tell();
    znacka_t z = citaj_znacku();
    if (z == ZN_KONIEC) return false;
    if (z == ZN_KRATKA) {
        hlasenie(p, pos, 8, TEXT_PREDCASNY);
        return false;
    }
    if (z == ZN_ZLA) {
        hlasenie(p, pos, 9, TEXT_ZNACKA);
        if (!hladaj_znacku()) {
            hlasenie(p, cit.resync, 0, TEXT_SYNC_KONIEC);
            return false;
        }
        pos = difu_tell() - FILE_MARK_SIZE;
        hlasenie(p, pos, 0, TEXT_SYNC_NAJDENA);
    }
    p.pos = pos;
    if (!citaj_hlavicku(p.rel, &p.dlzka, p.sta, p.nov)) {
        hlasenie(p, difu_tell(), 8, TEXT_PREDCASNY);
        return false;
    }
    p.zaznamy_pos = cit.resync;
    p.zaznamov = p.nova = p.nove = 0;
    p.mimo_stareho = -1;
    p.crc_znamy = false;
    p.crc = 0;
    return true;
}

bool info_dalsia(Udaj &p, bool podrobne) {
    if (!info_hlavicka(p)) return false;
    p.odmietnuta = odmietnuta(p);
    odmietni(p);
    zaznamy_zaciatok(p.nov);
    // As mode U: only the records of an entry it drops are skipped, with the walks kept.
    if (p.odmietnuta)
        preskoc(p);
    else
        po_jednom(p, podrobne);
    if (p.koniec == K_KRATKY) hlasenie(p, p.koniec_pos, 8, TEXT_PREDCASNY);
    return true;
}
