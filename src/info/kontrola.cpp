// check: the whole file read as mode U reads it, without any tree, and every fault mode U
// would report that the file alone decides, each with its offset.
#include "info/info.h"

namespace {

// One line per fault: its offset, its code ("-" for a text that sets none) and mode U's
// own text.
void vypis(FILE *out, const Udaj &p, int &kod, long &chyb) {
    for (int i = 0; i < p.nhl; i++) {
        const Hlasenie &h = p.hl[i];
        if (h.kod) {
            kod = h.kod;
            chyb++;
            fprintf(out, "offset %lld  code %d  %s", (long long)h.pos, h.kod, h.text);
        } else {
            fprintf(out, "offset %lld  code -  %s", (long long)h.pos, h.text);
        }
    }
}

// What the entry's records say of the file mode U would rebuild from them.
void zaznamy(FILE *out, const Udaj &p, int &kod, long &chyb) {
    if (p.odmietnuta) return;
    char shown[PATHBUF];
    tlacitelne(shown, sizeof shown, p.rel);
    if (p.mimo_stareho >= 0)
        fprintf(out, "offset %lld  note    '%s': old data outside the old file's stated size\n",
                (long long)p.mimo_stareho, shown);
    if (p.koniec == K_PRESAH)
        fprintf(out, "offset %lld  note    '%s': the records run past the new size %lu\n",
                (long long)p.koniec_pos, shown, (unsigned long)uint32_t(p.nov.size));
    if (p.crc_znamy && p.crc != p.nov.crc) {
        fprintf(out, "offset %lld  code 14  '%s': the records do not make the stored checksum\n",
                (long long)p.pos, shown);
        kod = 14;
        chyb++;
    }
    if (p.nova != uint64_t(uint32_t(p.nov.size))) {
        fprintf(out, "offset %lld  code 15  '%s': the records make %llu bytes, not %lu\n",
                (long long)p.pos, shown, (unsigned long long)p.nova,
                (unsigned long)uint32_t(p.nov.size));
        kod = 15;
        chyb++;
    }
}

} // namespace

int info_check(const char *dif, FILE *out) {
    Udaj p{};
    int kod = 0;
    long chyb = 0, poloziek = 0;
    bool ok = info_otvor(dif, p, true);
    while (ok && info_dalsia(p, true)) {
        poloziek++;
        vypis(out, p, kod, chyb);
        zaznamy(out, p, kod, chyb);
    }
    vypis(out, p, kod, chyb);
    info_zavri();
    if (kod == 0)
        fprintf(out,
                "check: %ld entries, all read cleanly (a file cut exactly at the end of an "
                "entry reads cleanly too: the format has no count of entries)\n",
                poloziek);
    else
        fprintf(out, "check: %ld entries, %ld faults; kavlor u would end with code %d\n", poloziek,
                chyb, kod);
    return kod;
}
