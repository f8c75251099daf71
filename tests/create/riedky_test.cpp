// The sparse index of the windows against a brute-force search for the first run of
// dlzka bytes, on windows full of common sequences and long repeated lines: runs found
// and missed, runs exactly dlzka bytes long, at the ends of windows and at the bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "create/rejstrik.h"
#include "create/riedky.h"
#include "diffile/ladenie.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lines of a few words, some of them repeated whole: sequences in many places.
Bytes riadky(std::mt19937 &g, size_t n) {
    static const char *slova[] = {"ab ", "abc ", "ba ", "record ", "\n", "  "};
    std::vector<Bytes> hotove;
    Bytes b;
    while (b.size() < n) {
        Bytes r;
        if (!hotove.empty() && g() % 3 == 0)
            r = hotove[g() % hotove.size()];
        else {
            for (int i = 0, m = 1 + int(g() % 12); i < m; i++)
                for (const char *s = slova[g() % 6]; *s; s++) r.push_back(uint8_t(*s));
            hotove.push_back(r);
        }
        b.insert(b.end(), r.begin(), r.end());
    }
    b.resize(n);
    return b;
}

uint32_t prvy(const uint8_t *o, const uint8_t *b, uint32_t dlzka, uint32_t pod) {
    for (uint32_t p = 0; p <= pod; p++)
        if (memcmp(o + p, b, dlzka) == 0) return p;
    return NIKDE;
}

} // namespace

TEST(CreateSparseIndex, FindsTheFirstRunTheBruteForceFinds) {
    LadenieSpat spat;
    struct Nastavenie {
        uint32_t velbuf, dlzka;
        int krok, kluc; // 0: the program's own
        int slov = 0;   // words of the filter of runs (0: the program's own; 1: lets all through)
        int od = -1;    // searches before the filter is built (-1: the program's own)
    };
    for (Nastavenie st :
         {Nastavenie{4096, 31, 0, 0}, Nastavenie{4096, 15, 0, 0}, Nastavenie{4464, 23, 0, 0},
          Nastavenie{4096, 101, 0, 0}, Nastavenie{5000, 5, 2, 3}, Nastavenie{4096, 11, 1, 1},
          Nastavenie{4096, 8, 3, 6}, Nastavenie{65520, 31, 0, 0}, Nastavenie{4096, 31, 0, 0, 1},
          Nastavenie{4096, 9, 4, 2, 1}, Nastavenie{4096, 9, 4, 2}, Nastavenie{4096, 31, 0, 0, 0, 0},
          Nastavenie{4096, 9, 4, 2, 0, 50}}) {
        ladenie.riedkyod = 0;
        ladenie.riedkykrok = st.krok;
        ladenie.riedkykluc = st.kluc;
        ladenie.riedkyslov = st.slov;
        ladenie.riedkyvsadeod = st.od;
        for (uint32_t seed = 1; seed <= 3; seed++) {
            SCOPED_TRACE("window " + std::to_string(st.velbuf) + " run " +
                         std::to_string(st.dlzka) + " stride " + std::to_string(st.krok) +
                         " bytes " + std::to_string(st.kluc) + " filter words " +
                         std::to_string(st.slov) + " after " + std::to_string(st.od) + " seed " +
                         std::to_string(seed));
            std::mt19937 g(seed);
            size_t n = st.velbuf * (1 + g() % 3) + g() % 200;
            Bytes data = seed == 3 ? Bytes(n, 'a') : riadky(g, n);
            if (seed == 3) // a run of another byte in a window of one byte
                for (size_t i = 0; i < n; i += 97) data[i] = 'b';
            ASSERT_TRUE(riedky_stavaj(data.data(), uint32_t(n), st.velbuf, st.dlzka));
            uint32_t okien = uint32_t((n + st.velbuf - 1) / st.velbuf);
            Bytes buf(65536);
            for (int kolo = 0; kolo < 6; kolo++) {
                // The new buffer: pieces of the old file (runs found, and cut one byte
                // short: missed), of text of the same words, and planted at window ends.
                buf = riadky(g, buf.size());
                for (int i = 0; i < 40; i++) {
                    size_t dl = st.dlzka - 1 + g() % 3, od = g() % (n - dl);
                    if (i % 4 == 0) // the last run of a window
                        od = std::min<size_t>(n, (1 + g() % okien) * st.velbuf) - dl;
                    size_t kam = g() % (buf.size() - dl);
                    memcpy(buf.data() + kam, data.data() + od, dl);
                }
                riedky_zabudni();
                uint32_t pos = 0;
                for (int q = 0; q < 150; q++) {
                    uint32_t w = uint32_t(g() % okien);
                    uint32_t sz = std::min<uint32_t>(st.velbuf, uint32_t(n) - w * st.velbuf);
                    if (sz < st.dlzka) continue;
                    // Often the positions of the last window again, as the scan asks
                    // after a move to the next window.
                    if (q == 0 || g() % 2) pos = uint32_t(g() % (buf.size() - st.dlzka));
                    // The same window for several positions in a row, as the scan asks.
                    for (int k = 0; k < 12 && pos + k + st.dlzka <= buf.size(); k++) {
                        uint32_t pod =
                            q % 5 == 0 ? sz - st.dlzka : uint32_t(g() % (sz - st.dlzka + 1));
                        const uint8_t *o = data.data() + size_t(w) * st.velbuf;
                        ASSERT_EQ(riedky_najdi(w, buf.data(), uint32_t(buf.size()), pos + k, pod),
                                  prvy(o, buf.data() + pos + k, st.dlzka, pod))
                            << "window " << w << " position " << pos + k << " bound " << pod;
                    }
                }
            }
        }
    }
    riedky_uvolni();
}

TEST(CreateSparseIndex, RunsTooShortForTheStrideHaveNoIndex) {
    LadenieSpat spat;
    Bytes data(10000, 'x');
    EXPECT_FALSE(riedky_stavaj(data.data(), 10000, 4096, RIEDKY_OD - 1));
    EXPECT_TRUE(riedky_stavaj(data.data(), 10000, 4096, RIEDKY_OD));
    ladenie.riedkyod = 0;
    ladenie.riedkykrok = 4;
    ladenie.riedkykluc = 2;
    EXPECT_FALSE(riedky_stavaj(data.data(), 10000, 4096, 4)); // 4 + 2 > 4 + 1
    EXPECT_TRUE(riedky_stavaj(data.data(), 10000, 4096, 5));
    riedky_uvolni();
}
