// The reader of the difference file against a literal reference: the same marks, searches,
// headers, record ends and sums on seeded random damaged files, whether the records are
// read one by one or skipped with the walks remembered; and the walks' cost stays linear
// on the file that made them quadratic.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "citac_stopa.h"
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
    citac_reset();
    int h = dos_open(path.c_str());
    if (h < 0) return {{"open", 0, 0, 0}};
    difu_start(h);
    std::vector<Udalost> out = rr::citac_stopa(skip);
    dos_close(h);
    cit.difu = -1;
    return out;
}

TEST(DiffileCitac, AgreesWithTheLiteralReader) {
    const uint32_t seed = 20261225;
    std::mt19937 g(seed);
    tu::TempDir t;
    for (int i = 0; i < 1500; i++) {
        tu::Bytes b = i % 3 == 2 ? rr::prepletene_nahodne(g)
                      : i % 3    ? rr::nahodny(g)
                                 : rr::prekryty(g);
        std::string why = "seed " + std::to_string(seed) + " case " + std::to_string(i);
        tu::write_file(t / "d.dif", b);
        std::vector<Udalost> want = rr::referencia(b);
        uint32_t mix = g();
        EXPECT_EQ(citaj(t / "d.dif", [](int) { return false; }), want) << why << " one by one";
        EXPECT_EQ(citaj(t / "d.dif", [](int) { return true; }), want) << why << " skipped";
        EXPECT_EQ(citaj(t / "d.dif", [mix](int e) { return (mix >> (e % 32)) & 1; }), want)
            << why << " mixed";
        citac_reset();
        difu_pamat(b.data(), uint32_t(b.size()));
        EXPECT_EQ(rr::citac_stopa([mix](int e) { return (mix >> (e % 29)) & 1; }), want)
            << why << " in memory";
        LadenieSpat spat;
        ladenie.stopa = 0;
        EXPECT_EQ(citaj(t / "d.dif", [](int) { return true; }), want) << why << " whole walks";
    }
}

// Entries whose records run to the end of the file, each found by the search inside the
// records of the one before: each walk used to go to the end again; and so did each walk
// when the entries alternate between two or three chains that run side by side, and each
// walk that went on past where the walk remembered had stopped.
TEST(DiffileCitac, WalksOfDroppedEntriesStayLinear) {
    struct Pripad {
        const char *co;
        tu::Bytes (*subor)(int n);
        // The file is read once in order, but for the rereads after a seek back. Not so
        // where each walk stops far ahead: the reader then fills its buffer there for the
        // next mark, and again back where the search starts, once per entry.
        bool po_poradi;
    };
    const Pripad pripady[] = {
        {"one chain", [](int n) { return rr::kvadraticky(n); }, true},
        {"two chains", [](int n) { return rr::prepletene(n, 2, {0x7FFFFFFF}); }, true},
        {"three chains", [](int n) { return rr::prepletene(n, 3, {0x7FFFFFFF}); }, true},
        {"each walk further on one chain",
         [](int n) {
             // Entry j's walk stops 2j + 1 records on: past where each one before stopped.
             const uint32_t u = 2 + 4 + uint32_t(rr::Tvorba::header("A", 0).size());
             std::vector<uint32_t> sizes(static_cast<size_t>(n));
             for (int j = 0; j < n; j++) sizes[size_t(j)] = uint32_t(2 * j + 1) * u - 1;
             return rr::prepletene(n, 1, sizes);
         },
         false},
    };
    tu::TempDir t;
    for (const Pripad &p : pripady) {
        for (int k = 0; k < 2; k++) {
            tu::Bytes b = p.subor(3000 << k);
            tu::write_file(t / "d.dif", b);
            dos_resetfaults();
            std::vector<Udalost> got = citaj(t / "d.dif", [](int) { return true; });
            long zaznamov = cit.zaznamov, citani = dos_calls[DOS_OP_READ];
            ASSERT_EQ(got, rr::referencia(b)) << p.co;
            EXPECT_LE(zaznamov, long(b.size()) / 2) << p.co << " " << k;
            if (p.po_poradi) {
                EXPECT_LE(citani, long(b.size() / DIFU_BUF) * 4 + 8) << p.co << " " << k;
            }
        }
    }
    dos_resetfaults();
}

} // namespace

namespace {

// The in-memory fuzz target's check on its committed corpus: the first byte chooses the
// entries whose records are skipped and whether walks are kept at all.
TEST(DiffileCitac, TheFuzzCorpusAgreesWithTheReference) {
    std::vector<std::filesystem::path> files;
    for (auto &e :
         std::filesystem::directory_iterator(std::string(KAVLOR_SOURCE_DIR) + "/fuzz/corpus/citac"))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 3u);
    for (const auto &f : files) {
        tu::Bytes in = tu::read_file(f);
        if (in.empty()) continue;
        const uint8_t volby = in[0];
        tu::Bytes b(in.begin() + 1, in.end());
        LadenieSpat spat;
        ladenie.stopa = volby & 0x80 ? 0 : 1;
        citac_reset();
        difu_pamat(b.data(), uint32_t(b.size()));
        EXPECT_EQ(rr::citac_stopa([volby](int e) { return (volby >> (e % 7)) & 1; }),
                  rr::referencia(b))
            << f;
    }
}

} // namespace
