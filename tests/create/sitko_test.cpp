// The size of the windows' filter: more lines a window where the memory allows them and
// the old file's sequences are varied enough to fill the presence words of fewer; a
// line for every 128 positions otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "create/rejstrik.h"
#include "create/sitko.h"
#include "diffile/ladenie.h"
#include "dos/dos.h"
#include "dos/dos_test.h"
#include "run/run.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes nahodne(size_t n) {
    std::mt19937 g(7);
    Bytes b(n);
    for (auto &x : b) x = uint8_t(g());
    return b;
}

// Lines of a handful of words: few sequences, each in many places.
Bytes slova(size_t n) {
    static const char *s[] = {"the ", "old ", "new ", "window ", "\n"};
    std::mt19937 g(9);
    Bytes b;
    while (b.size() < n)
        for (const char *c = s[g() % 5]; *c; c++) b.push_back(uint8_t(*c));
    b.resize(n);
    return b;
}

// The lines a window's filter of these old bytes gets, with `navyse` bytes allowed
// beyond a line for every 128 positions.
uint32_t riadkov(const Bytes &old, int64_t navyse) {
    LadenieSpat spat;
    ladenie.sitkonavyse = navyse;
    nast = Nastavenia{};
    EXPECT_TRUE(obraz_miesto(uint32_t(old.size())));
    memcpy(obraz.data, old.data(), old.size());
    obraz.len = uint32_t(old.size());
    EXPECT_TRUE(sitko_stavaj());
    uint32_t n = sitko_riadkov();
    sitko_uvolni();
    rejstrik_uvolni();
    return n;
}

} // namespace

TEST(CreateWindowFilter, TakesMoreLinesWhereMemoryAndTheSequencesCallForThem) {
    const size_t len = size_t(1) << 20;
    const int64_t zaklad = int64_t(len / 48 / 1024 + 1) * 384 * 64; // 22 windows of 384 lines
    Bytes r = nahodne(len), t = slova(len);
    EXPECT_EQ(riadkov(r, int64_t(1) << 40), 4 * 384u);
    EXPECT_EQ(riadkov(r, 3 * zaklad), 4 * 384u);
    EXPECT_EQ(riadkov(r, 3 * zaklad - 1), 2 * 384u);
    EXPECT_EQ(riadkov(r, zaklad), 2 * 384u);
    EXPECT_EQ(riadkov(r, zaklad - 1), 384u);
    EXPECT_EQ(riadkov(r, 0), 384u);
    EXPECT_EQ(riadkov(t, int64_t(1) << 40), 384u);
}

TEST(CreateWindowFilter, TakesNoMoreLinesWhenTheProcessHoldsWhatIsPromised) {
    // A 1 MiB old file is promised 68 MiB: a process that holds far less gives random
    // bytes four times the lines (a process under a sanitizer holds more than that on its
    // own), one that holds 80 MiB more a line for every 128 positions.
    Bytes r = nahodne(size_t(1) << 20);
    if (dos_drzanapamat() < size_t(40) << 20) {
        EXPECT_EQ(riadkov(r, -1), 4 * 384u);
    }
    const size_t zataz = size_t(80) << 20;
    auto *z = static_cast<uint8_t *>(dos_alloc(zataz));
    ASSERT_NE(z, nullptr);
    memset(z, 1, zataz);
    EXPECT_EQ(riadkov(r, -1), 384u);
    dos_free(z);
}

TEST(CreateWindowFilter, TakesNoMoreLinesThanTheMachineCanSpare) {
    Bytes r = nahodne(size_t(1) << 20);
    const int64_t zaklad = 22 * 384 * 64; // 22 windows of 384 lines
    for (int64_t volne : {int64_t(0), zaklad, 2 * zaklad, 4 * zaklad}) {
        uint32_t najviac = volne >= 4 * zaklad ? 4 * 384u : volne >= 2 * zaklad ? 2 * 384u : 384u;
        dos_volna_test = volne;
        uint32_t n = riadkov(r, -1);
        dos_volna_test = -1;
        EXPECT_LE(n, najviac) << volne;
        // As many as that, unless the process holds too much already (a sanitizer's).
        if (dos_drzanapamat() < size_t(40) << 20) {
            EXPECT_EQ(n, najviac) << volne;
        }
    }
}
