// The reader of the difference file against a literal reference: the same marks, searches,
// headers, record ends and sums on seeded random damaged files, whether the records are
// read one by one or skipped with the walks remembered; and the walks' cost stays linear
// on the file that made them quadratic.
#include <gtest/gtest.h>

#include <random>

#include "diffile/citac.h"
#include "diffile/ladenie.h"
#include "dos/dos.h"
#include "dos/dos_test.h"
#include "reference_reader.h"
#include "testutil.h"

namespace {

using rr::Udalost;

// The reader on the file at `path`: records skipped when skip(entry number) says so,
// else read one by one as mode U applies them.
std::vector<Udalost> citaj(const std::string &path, const std::function<bool(int)> &skip) {
    std::vector<Udalost> out;
    citac_reset();
    int h = dos_open(path.c_str());
    if (h < 0) return {{"open", 0, 0, 0}};
    difu_start(h);
    if (!citaj_signaturu()) {
        dos_close(h);
        return {{"sig", 0, 0, 0}};
    }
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
            out.push_back({what, k == K_KRATKY ? hr.pos : difu_tell(), hr.nova, hr.nove});
            continue;
        }
        uint64_t nove = 0;
        for (;;) {
            Zaznam zz;
            int64_t at = difu_tell();
            if (!zaznam_citaj(&zz)) {
                out.push_back({"short-rec", at, cit.nova, nove});
                break;
            }
            if (zz.word == TERMINATOR) {
                out.push_back({"term", difu_tell(), cit.nova, nove});
                break;
            }
            if (zz.tag == TAG_NEW) {
                std::vector<uint8_t> b(zz.len);
                difu_read(b.data(), zz.len);
                nove += zz.len;
            }
            if (zaznam_koniec(zz.len)) {
                out.push_back({"over", difu_tell(), cit.nova, nove});
                break;
            }
        }
    }
    dos_close(h);
    cit.difu = -1;
    return out;
}

TEST(DiffileCitac, AgreesWithTheLiteralReader) {
    const uint32_t seed = 20261225;
    std::mt19937 g(seed);
    tu::TempDir t;
    for (int i = 0; i < 1000; i++) {
        tu::Bytes b = i % 2 ? rr::nahodny(g) : rr::prekryty(g);
        std::string why = "seed " + std::to_string(seed) + " case " + std::to_string(i);
        tu::write_file(t / "d.dif", b);
        std::vector<Udalost> want = rr::referencia(b);
        uint32_t mix = g();
        EXPECT_EQ(citaj(t / "d.dif", [](int) { return false; }), want) << why << " one by one";
        EXPECT_EQ(citaj(t / "d.dif", [](int) { return true; }), want) << why << " skipped";
        EXPECT_EQ(citaj(t / "d.dif", [mix](int e) { return (mix >> (e % 32)) & 1; }), want)
            << why << " mixed";
        LadenieSpat spat;
        ladenie.stopa = 0;
        EXPECT_EQ(citaj(t / "d.dif", [](int) { return true; }), want) << why << " whole walks";
    }
}

// Entries whose records run to the end of the file, each found by the search inside the
// records of the one before: each walk used to go to the end again.
TEST(DiffileCitac, WalksOfDroppedEntriesStayLinear) {
    tu::TempDir t;
    long zaznamov[2], citani[2];
    size_t velkost[2];
    for (int k = 0; k < 2; k++) {
        tu::Bytes b = rr::kvadraticky(3000 << k);
        velkost[k] = b.size();
        tu::write_file(t / "d.dif", b);
        dos_resetfaults();
        std::vector<Udalost> got = citaj(t / "d.dif", [](int) { return true; });
        zaznamov[k] = cit.zaznamov;
        citani[k] = dos_calls[DOS_OP_READ];
        ASSERT_EQ(got, rr::referencia(b));
    }
    for (int k = 0; k < 2; k++) {
        EXPECT_LE(zaznamov[k], long(velkost[k]) / 2) << k;
        EXPECT_LE(citani[k], long(velkost[k] / DIFU_BUF) * 4 + 8) << k;
    }
    dos_resetfaults();
}

} // namespace
