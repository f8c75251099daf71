// One file of the NEW tree: its console and log lines, the two FileInfo records, the
// entry header, the data records of each buffer, the terminator and the statistics.
#include <cstdio>
#include <cstring>

#include "create/create.h"
#include "create/rychly.h"
#include "create/vetvy.h"
#include "diffile/crc.h"
#include "diffile/format.h"
#include "dos/dos.h"
#include "run/run.h"

namespace {

void zatvorstary() {
    if (pol.stary != -1) dos_close(pol.stary);
    pol.stary = -1;
}

// Opens the old file of relpath (its full path is `path`) and fills sta; an old file
// that cannot be used is written as a missing one (a missing file is the normal case and
// says nothing). Its directories are entered by handle, so one swapped for a link leads
// nowhere and the file counts as missing.
void otvorstary(const char *relpath, const char *path) {
    pol.sta = fileinfo_missing();
    pol.stary = dos_chain_open(&prechod.stary, mena.sadr, relpath);
    pol.pozs = 0;
    if (pol.stary == -1) return;
    kod.starylen = dos_length(pol.stary);
    if (kod.starylen > MAX_FILE_SIZE) {
        hlas_cesta("!!! Minuly subor '%s' ma 2 GB alebo viac, zapisany ako chybajuci\n", path);
        beh.errlvl = 4;
        zatvorstary();
        return;
    }
    uint8_t ft[4] = {0, 0, 0, 0};
    bool dobre = kod.starylen >= 0 && dos_getftime(pol.stary, ft) == 0;
    uint32_t crc = dobre ? crcstary(pol.stary, kod.starylen) : 0;
    if (!dobre || crc_readerr) {
        hlas_cesta("!!! Chyba pri citani minuleho suboru '%s', zapisany ako chybajuci\n", path);
        beh.errlvl = 4;
        zatvorstary();
        return;
    }
    pol.sta.size = int32_t(kod.starylen);
    memcpy(pol.sta.ftime, ft, 4);
    pol.sta.crc = crc;
}

// Fills nov from the open new file; false (reported) when it cannot be described.
bool popisnovy(const char *path) {
    pol.nov = FileInfo{0, 0, {0, 0, 0, 0}, 0};
    int64_t len = dos_length(pol.novy);
    if (len > MAX_FILE_SIZE) {
        hlas_cesta("!!! Subor '%s' ma 2 GB alebo viac, subor vynechany\n", path);
        return false;
    }
    if (len < 0 || dos_getftime(pol.novy, pol.nov.ftime) != 0) {
        hlas_cesta("!!! Chyba pri citani suboru '%s', subor vynechany\n", path);
        return false;
    }
    pol.nov.crc = crcnovy(pol.novy, len);
    if (crc_readerr) {
        hlas_cesta("!!! Chyba pri citani suboru '%s', subor vynechany\n", path);
        return false;
    }
    pol.nov.size = int32_t(len);
    return true;
}

void hlavicka(const char *relpath) {
    uint8_t info[FILEINFO_SIZE];
    dif_put(FILE_MARK, FILE_MARK_SIZE);
    dif_put(relpath, uint32_t(strlen(relpath)) + 1);
    fileinfo_pack(pol.sta, info);
    dif_put(info, FILEINFO_SIZE);
    fileinfo_pack(pol.nov, info);
    dif_put(info, FILEINFO_SIZE);
}

// The data records of the whole new file. false when a read failed or the bytes are no
// longer the ones nov describes (the file changed since its checksum was taken): the
// records would not make the file described.
bool kodujnovy() {
    kod.oldpt = 0;
    kod.sz2 = 0;
    kod.sz1 = 0;
    pol.newpt = 0;
    uint32_t crc = CRC_START;
    if (dos_seek(pol.novy, 0) != 0) return false;
    while (!vystup.difchyba) {
        pol.newpt += kod.sz1;
        int32_t got = citajnovy(pol.novy, pol.bf1, nast.VELBUF);
        if (got < 0) return false;
        kod.sz1 = uint16_t(got);
        if (got == 0) break;
        if (int64_t(pol.newpt) + got > pol.nov.size) return false;
        crc = blkcrc32(pol.bf1, kod.sz1, crc);
        if (vetvy_berie()) {
            if (!vetvy_prevezmi()) return false;
            continue;
        }
        spracbf1();
        vetvy_po_buffri();
    }
    return vystup.difchyba || (pol.newpt == pol.nov.size && crc == pol.nov.crc);
}

void zapiscas(const char *relpath) {
    dos_time t;
    dos_gettime(&t);
    char shown[FULLPATH];
    char line[FULLPATH + 32];
    tlacitelne(shown, sizeof shown, relpath);
    snprintf(line, sizeof line, "%2d:%02d:%02d  %s\n", t.hour, t.minute, t.second, shown);
    zapis(line);
}

} // namespace

void spracuj(const char *path) {
    const char *relpath = path + strlen(mena.nadr);
    char starapath[FULLPATH];
    snprintf(starapath, sizeof starapath, "%s%s", mena.sadr, relpath);

    char shown[FULLPATH + 1];
    tlacitelne(shown, FULLPATH, path);
    strcat(shown, "\n");
    fputs(shown, stdout);
    zapiscas(relpath);

    kod.starychyba = 0;
    otvorstary(relpath, starapath);
    const char *name = strrchr(path, '\\');
    pol.novy =
        prechod.adresar >= 0 && name ? dos_openat(prechod.adresar, name + 1) : dos_open(path);
    if (pol.novy == -1) {
        char text[FULLPATH + 64];
        tlacitelne(shown, FULLPATH, path);
        snprintf(text, sizeof text, "!!! Chyba %d pri otvarani suboru '%s'\n", dos_errno, shown);
        hlas(text);
        beh.errlvl = 4;
        zatvorstary();
        return;
    }
    if (!popisnovy(path)) {
        beh.errlvl = 4;
        dos_close(pol.novy);
        zatvorstary();
        return;
    }

    int64_t zaciatok = vystup.difpos;
    hlavicka(relpath);
    bool dobre = kodujnovy();
    vetvy_koniec();
    rychly_koniec();
    dos_close(pol.novy);
    zatvorstary();
    teplomer_zmaz();
    if (vystup.difchyba) return; // the run stops; createdif reports it
    if (!dobre) {
        dif_vrat(zaciatok);
        hlas_cesta("!!! Chyba pri citani suboru '%s', subor vynechany\n", path);
        beh.errlvl = 4;
        return;
    }
    uint8_t end[2];
    put16(end, TERMINATOR);
    dif_put(end, 2);
    if (kod.starychyba) {
        hlas_cesta("!!! Chyba pri citani minuleho suboru '%s'\n", starapath);
        beh.errlvl = 4;
    }
    suhrn.files++;
    if (pol.sta.size != MISSING_SIZE) suhrn.bytesold += pol.sta.size;
    suhrn.bytesnew += pol.nov.size;
}
