// One entry of mode U: check the old file, rebuild the new one from the records, check
// the result.
//
// The new file is always built under a free name in its own directory, reached by handle,
// and renamed onto its place at the end. So nothing already in the NEW tree is ever
// written through (a link there is replaced, its target stays as it was), and when OLD
// and NEW are one directory the old file is done with before anything takes its name.
// A rebuilt file that fails its checks never takes the place of anything: it is removed
// when its place is taken, and where its place is free it stays there dated with the
// time of the run, so that nothing takes it for the file described.
#include <cstring>

#include "diffile/crc.h"
#include "dos/dos.h"
#include "run/run.h"
#include "update/spravy.h"
#include "update/update.h"

namespace {

int novadresar = -1;        // the held directory the new file belongs in
const char *novemeno;       // its name there
char docasna[DOS_TEMPNAME]; // the name it is built under

void hlas_cislo(const char *format, long n) {
    char text[128];
    snprintf(text, sizeof text, format, n);
    hlas(text);
}

// Sizes are compared as the unsigned 32 bits they are stored in.
int64_t ulozena(int32_t size) {
    return int64_t(uint32_t(size));
}

// An entry that may not be used: reported, and nothing of it is opened or created.
// First the paths it must not use, then sizes mode C can never write (the entry is
// damaged: the tree is not looked at for it), then what the NEW tree holds on its path.
bool odmietni(const char *rel, uint32_t dlzka) {
    char zly[PATHBUF];
    if (cesta_mimo(rel)) {
        hlas_cesta(TEXT_MIMO, rel);
    } else if (dlzka > uint32_t(MAX_RELPATH) || cesta_pridlha(rel)) {
        hlas_cesta(TEXT_PRIDLHA, rel);
    } else if (!velkosti_mozne(pol.sta, pol.nov)) {
        hlas_cesta(TEXT_POSKODENY, rel);
        beh.errlvl = 9;
        return true;
    } else if (cesta_cez_odkaz(rel, zly, sizeof zly)) {
        hlas_cesta(TEXT_ODKAZ, zly);
    } else {
        return false;
    }
    beh.errlvl = 13;
    return true;
}

// The old file opened, checked and set to its start. false when there is none open.
bool otvor_stary(const char *rel) {
    if (pol.sta.size == MISSING_SIZE) return false;
    pol.stary = otvor_minuly(rel);
    if (pol.stary < 0) {
        pol.stary = -1;
        hlas(TEXT_STARY_NEOTVORENY);
        beh.errlvl = 10;
        return false;
    }
    uint32_t crc = stary_crc(pol.stary);
    if (crc != pol.sta.crc || crc_readerr) {
        hlas(TEXT_STARY_CRC);
        beh.errlvl = 11;
    }
    uint8_t ft[4];
    if (dos_getftime(pol.stary, ft) != 0 || memcmp(ft, pol.sta.ftime, 4) != 0) hlas(TEXT_STARY_CAS);
    if (dos_length(pol.stary) != ulozena(pol.sta.size)) {
        hlas_cislo(TEXT_STARY_VELKOST, long(pol.sta.size));
        beh.errlvl = 12;
    }
    stary_seek(pol.stary, 0);
    return true;
}

// The permission bits of the old file, when there is one, less the write bits when the
// new file is to be read-only; without one the file keeps those it was created with.
void daj_prava() {
    int bits = pol.stary != -1 ? dos_getmode(pol.stary) : -1;
    if (bits < 0) return;
    if (pol.nov.attr & FA_RDONLY) bits &= ~0222;
    dos_setmode(pol.novy, bits);
}

// The directories and the file to write into; novy is -1 when that failed.
void vytvor_novy(const char *rel) {
    int err = vytvor_adresare(rel);
    novadresar = adresar_noveho();
    novemeno = meno_suboru(rel);
    if (!err) {
        dos_kind_t k = strcmp(novemeno, ".") == 0 ? DOS_DIR : dos_kindat(novadresar, novemeno);
        if (k == DOS_DIR || k == DOS_OTHER) err = DOSERR_ACCESS;
    }
    if (!err) {
        pol.novy = dos_creattempat(novadresar, docasna, pol.nov.attr);
        if (pol.novy < 0)
            err = dos_errno;
        else {
            novy_zaciatok();
            daj_prava();
        }
    }
    if (!err) return;
    pol.novy = -1;
    hlas_cislo(TEXT_NEVYTVORENY, err);
    beh.errlvl = 13;
}

// The stored date and time, then the checksum and the size; true when both match.
bool skontroluj_novy() {
    uint32_t crc = CRC_START;
    int64_t dlzka = -1;
    bool chyba = false;
    if (pol.novy != -1) {
        crc = novy_crc(pol.novy); // writes out the last bytes before the date is set
        dos_setftime(pol.novy, pol.nov.ftime);
        chyba = crc_readerr != 0;
        dlzka = dos_length(pol.novy);
    }
    bool dobry = true;
    if (crc != pol.nov.crc || chyba) {
        hlas(TEXT_NOVY_CRC);
        beh.errlvl = 14;
        dobry = false;
    }
    if (dlzka != ulozena(pol.nov.size)) {
        hlas_cislo(TEXT_NOVY_VELKOST, long(pol.nov.size));
        beh.errlvl = 15;
        dobry = false;
    }
    return dobry;
}

// The finished file onto its place; one that failed its checks only onto a free place.
void umiestni(bool dobry, const char *rel) {
    if (dobry ? dos_renameat(novadresar, docasna, novemeno) == 0
              : dos_renamenewat(novadresar, docasna, novemeno) == 0)
        return;
    int err = dos_errno;
    dos_kind_t k = dos_kindat(novadresar, novemeno);
    dos_removeat(novadresar, docasna);
    if (!dobry && err == DOSERR_EXISTS && k == DOS_LINK)
        hlas_cesta(TEXT_NOVY_ZLY_ODKAZ, rel);
    else if (!dobry && err == DOSERR_EXISTS)
        hlas_cesta(TEXT_NOVY_ZLY, rel);
    else {
        hlas_cislo(TEXT_NEVYTVORENY, err);
        beh.errlvl = 13;
    }
}

void uzavri(const char *rel, bool otvoreny) {
    if (pol.stary != -1) dos_close(pol.stary);
    pol.stary = -1;
    stary_koniec();
    bool dobry = skontroluj_novy();
    if (pol.novy != -1) {
        if (!dobry) dos_settimenow(pol.novy);
        dos_close(pol.novy);
        pol.novy = -1;
        umiestni(dobry, rel);
    }
    suhrn.files++;
    if (otvoreny) suhrn.bytesold += pol.sta.size;
    suhrn.bytesnew += pol.nov.size;
    teplomer_zmaz();
}

} // namespace

void rebuildfile(const char *rel, uint32_t dlzka) {
    pol.stary = pol.novy = -1;
    pol.pozs = pol.newpt = 0;
    pol.ofs1 = 0;
    if (odmietni(rel, dlzka)) {
        zaznamy(false);
        return;
    }
    bool otvoreny = otvor_stary(rel);
    vytvor_novy(rel);
    zaznamy(true);
    uzavri(rel, otvoreny);
}
