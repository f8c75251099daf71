// The program's reader driven over a whole difference file as mode U drives it, noting
// what it met in the reference reader's terms (reference_reader.h), for comparing the two.
#pragma once

#include <functional>
#include <vector>

#include "diffile/citac.h"
#include "reference_reader.h"

namespace rr {

// From a file just started (difu_start or difu_pamat): the records of entry e are skipped
// when skip(e) says so, else read one by one.
inline std::vector<Udalost> citac_stopa(const std::function<bool(int)> &skip) {
    std::vector<Udalost> out;
    if (!citaj_signaturu()) return {{"sig", 0, 0, 0}};
    char rel[MAX_RELPATH + 1];
    for (int e = 0;; e++) {
        znacka_t z = citaj_znacku();
        if (z == ZN_KONIEC) break;
        if (z == ZN_KRATKA) {
            out.push_back({"short-mark", difu_tell(), 0, 0});
            break;
        }
        if (z == ZN_ZLA) {
            if (!hladaj_znacku()) {
                out.push_back({"sync-end", 0, 0, 0});
                break;
            }
            out.push_back({"sync", difu_tell() - 4, 0, 0});
        }
        uint32_t dlzka;
        FileInfo sta, nov;
        if (!citaj_hlavicku(rel, &dlzka, sta, nov)) {
            out.push_back({"short-header", 0, 0, 0});
            break;
        }
        out.push_back({"entry", cit.resync, dlzka, 0});
        zaznamy_zaciatok(nov);
        if (skip(e)) {
            Hranica hr;
            uint64_t n;
            koniec_t k = zaznamy_preskoc(&hr, &n);
            const char *what = k == K_TERMINATOR ? "term" : k == K_PRESAH ? "over" : "short-rec";
            out.push_back({what, k == K_KRATKY ? hr.pos : difu_tell(), hr.nova, hr.nove, n});
            continue;
        }
        uint64_t nove = 0, n = 0;
        for (;;) {
            Zaznam zz;
            int64_t at = difu_tell();
            if (!zaznam_citaj(&zz)) {
                out.push_back({"short-rec", at, cit.nova, nove, n});
                break;
            }
            if (zz.word == TERMINATOR) {
                out.push_back({"term", difu_tell(), cit.nova, nove, n});
                break;
            }
            n++;
            if (zz.tag == TAG_NEW) {
                static uint8_t b[MAX_RECORD];
                difu_read(b, zz.len);
                nove += zz.len;
            }
            if (zaznam_koniec(zz.len)) {
                out.push_back({"over", difu_tell(), cit.nova, nove, n});
                break;
            }
        }
    }
    return out;
}

} // namespace rr
