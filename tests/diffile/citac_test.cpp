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
