// Mode U driver: the signature, then entry by entry the file mark (with the search for
// the next one after damage), the entry header, the listing line and the rebuild. The
// reader (diffile/citac.h) does the reading; this file says what it found.
#include "dos/dos.h"
#include "run/run.h"
#include "update/spravy.h"
#include "update/update.h"

namespace {

void zoznam(const char *rel) {
    char shown[PATHBUF];
    char text[PATHBUF + 64];
    tlacitelne(shown, sizeof shown, rel);
    riadok_zoznamu(text, sizeof text, shown, pol.nov);
    hlas(text);
}

// The run stops here; 0 when the file could not be opened.
int16_t otvor_rozdielovy() {
    int h = dos_open(mena.difn);
    if (h < 0) {
        char shown[PATHBUF];
        char text[PATHBUF + 64];
        tlacitelne(shown, sizeof shown, mena.difn);
        snprintf(text, sizeof text, TEXT_NEOTVORENY, dos_errno, shown);
        hlas(text);
        return 6;
    }
    difu_start(h);
    if (!citaj_signaturu()) {
        hlas(TEXT_SIGNATURA);
        dos_close(cit.difu);
        cit.difu = -1;
        return 7;
    }
    return 0;
}

// The entries, until the file ends or cannot be followed any further.
void zaznamy_suborov() {
    char rel[MAX_RELPATH + 1];
    for (;;) {
        znacka_t z = citaj_znacku();
        if (z == ZN_KONIEC) return;
        if (z == ZN_KRATKA) {
            hlas(TEXT_PREDCASNY);
            beh.errlvl = 8;
            return;
        }
        if (z == ZN_ZLA) {
            hlas(TEXT_ZNACKA);
            beh.errlvl = 9;
            if (!hladaj_znacku()) {
                hlas(TEXT_SYNC_KONIEC);
                return;
            }
            hlas(TEXT_SYNC_NAJDENA);
        }
        // An entry header cut short must not create or overwrite anything.
        uint32_t dlzka = 0;
        if (!citaj_hlavicku(rel, &dlzka, pol.sta, pol.nov)) {
            hlas(TEXT_PREDCASNY);
            beh.errlvl = 8;
            return;
        }
        zoznam(rel);
        rebuildfile(rel, dlzka);
    }
}

} // namespace

int16_t updatedif() {
    pol.bf1 = static_cast<uint8_t *>(dos_alloc(nast.VELBUF));
    if (!pol.bf1) {
        zapis(TEXT_MALO_PAMATI);
        return 1;
    }
    suhrn.bytesdif = suhrn.bytesnew = suhrn.bytesold = 0;
    suhrn.files = 0;
    int16_t r = otvor_rozdielovy();
    if (r) return r;
    zaznamy_suborov();
    suhrn.bytesdif = dos_length(cit.difu);
    dos_close(cit.difu);
    cit.difu = -1;
    return beh.errlvl;
}

void update_reset() {
    citac_reset();
    obraz_reset();
    novy_zaciatok();
}
