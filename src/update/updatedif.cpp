// Mode U driver: the signature, then entry by entry the file mark (with the search for
// the next one after damage), the entry header, the listing line and the rebuild.
#include <cstring>

#include "dos/dos.h"
#include "run/run.h"
#include "update/update.h"

namespace {

const char *const PREDCASNY = "!!! Predcasny koniec rozdieloveho suboru\n";

enum znacka_t { ZN_KONIEC, ZN_DOBRA, ZN_ZLA, ZN_KRATKA };

// The four bytes where an entry must begin.
znacka_t citaj_znacku() {
    uint8_t okno[FILE_MARK_SIZE];
    int32_t got = difu_read(okno, FILE_MARK_SIZE);
    if (got == 0) return ZN_KONIEC;
    if (got != FILE_MARK_SIZE) return ZN_KRATKA;
    return memcmp(okno, FILE_MARK, FILE_MARK_SIZE) == 0 ? ZN_DOBRA : ZN_ZLA;
}

// The first mark at or after `resync`, byte by byte through a window of the last four
// bytes read (zeros before the first). true when found; the file then stands behind it.
bool synchronizuj(int64_t resync) {
    hlas("!!! Chybna znacka suboru, pokusim sa synchronizovat\n");
    errlvl = 9;
    difu_seek(resync);
    uint8_t okno[FILE_MARK_SIZE] = {0, 0, 0, 0};
    uint8_t b;
    while (difu_read(&b, 1) == 1) {
        memmove(okno, okno + 1, FILE_MARK_SIZE - 1);
        okno[FILE_MARK_SIZE - 1] = b;
        if (memcmp(okno, FILE_MARK, FILE_MARK_SIZE) == 0) {
            hlas("Synchronizacia uspesna!\n");
            return true;
        }
    }
    hlas("Koniec suboru pri pokuse o resynchronizaciu.\n");
    return false;
}

// The relative path up to its 0, kept to MAX_RELPATH characters (the rest is read and
// dropped). false when the file ends before the 0.
bool citaj_cestu(char rel[MAX_RELPATH + 1]) {
    int n = 0;
    uint8_t b;
    for (;;) {
        if (difu_read(&b, 1) != 1) {
            rel[n] = 0;
            return false;
        }
        if (b == 0) break;
        if (n < MAX_RELPATH) rel[n++] = char(b);
    }
    rel[n] = 0;
    return true;
}

bool citaj_fileinfo(FileInfo &fi) {
    uint8_t raw[FILEINFO_SIZE];
    if (difu_read(raw, FILEINFO_SIZE) != FILEINFO_SIZE) return false;
    fileinfo_unpack(raw, fi);
    return true;
}

void riadok_zoznamu(const char *rel) {
    char shown[PATHBUF];
    char text[PATHBUF + 64];
    tlacitelne(shown, sizeof shown, rel);
    uint16_t cas = get16(nov.ftime), datum = get16(nov.ftime + 2);
    snprintf(text, sizeof text, "%-20s  %2d.%02d.%4d %2d:%02d  %10ld\n", shown, datum & 0x1F,
             (datum >> 5) & 0x0F, (datum >> 9) + 1980, cas >> 11, (cas >> 5) & 0x3F,
             long(nov.size));
    hlas(text);
}

// The run stops here; 0 when the file could not be opened.
int16_t otvor_rozdielovy() {
    int h = dos_open(difn);
    if (h < 0) {
        char shown[PATHBUF];
        char text[PATHBUF + 64];
        tlacitelne(shown, sizeof shown, difn);
        snprintf(text, sizeof text, "!!! Chyba %d pri otvoreni rozdieloveho suboru '%s'\n",
                 dos_errno, shown);
        hlas(text);
        return 6;
    }
    difu_start(h);
    uint8_t sig[2];
    if (difu_read(sig, 2) != 2 || get16(sig) != SIGNATURE_WORD) {
        hlas("!!! Chybna signatura rozdieloveho suboru\n");
        dos_close(difu);
        difu = -1;
        return 7;
    }
    return 0;
}

// The entries, until the file ends or cannot be followed any further.
void zaznamy_suborov() {
    int64_t resync = 25;
    char rel[MAX_RELPATH + 1];
    for (;;) {
        znacka_t z = citaj_znacku();
        if (z == ZN_KONIEC) return;
        if (z == ZN_KRATKA) {
            hlas(PREDCASNY);
            errlvl = 8;
            return;
        }
        if (z == ZN_ZLA && !synchronizuj(resync)) return;
        // An entry header cut short must not create or overwrite anything.
        if (!citaj_cestu(rel) || !citaj_fileinfo(sta) || !citaj_fileinfo(nov)) {
            hlas(PREDCASNY);
            errlvl = 8;
            return;
        }
        resync = difu_tell();
        riadok_zoznamu(rel);
        rebuildfile(rel, resync);
    }
}

} // namespace

int16_t updatedif() {
    bf1 = static_cast<uint8_t *>(dos_alloc(VELBUF));
    if (!bf1) {
        zapis("\n!!! Malo pamati!\n");
        return 1;
    }
    bytesdif = bytesnew = bytesold = 0;
    files = 0;
    int16_t r = otvor_rozdielovy();
    if (r) return r;
    zaznamy_suborov();
    bytesdif = dos_length(difu);
    dos_close(difu);
    difu = -1;
    return errlvl;
}
