// The fast path of mode C against the literal encoder: the index against a brute-force
// search, and whole runs of both encoders on the same trees, which must give the same
// difference file and the same record lines of the full log, byte for byte.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "create/create.h"
#include "create/hladaj.h"
#include "create/rychly.h"
#include "diffile/format.h"
#include "diffile/ladenie.h"
#include "dos/dos_test.h"
#include "run/run_common.h"
#include "testutil.h"

using Bytes = tu::Bytes;

namespace {

// ---- Data of every shape -------------------------------------------------------------

// Seeded bytes drawn from `abc` (all 256 values when it is empty).
Bytes vyber(std::mt19937 &g, size_t n, const Bytes &abc = {}) {
    Bytes b(n);
    for (auto &x : b) x = abc.empty() ? uint8_t(g()) : abc[g() % abc.size()];
    return b;
}

// Text-like lines of a few words, so that first bytes hit often and 5-byte sequences
// repeat: the expensive case of the scan.
Bytes text(std::mt19937 &g, size_t n) {
    static const char *slova[] = {"the ",  "window ", "moves ", "old ",   "new ",
                                  "data ", "record ", "\n",     "match ", "of "};
    Bytes b;
    while (b.size() < n)
        for (const char *s = slova[g() % 10]; *s && b.size() < n; s++) b.push_back(uint8_t(*s));
    return b;
}

size_t nahodne(std::mt19937 &g, size_t n) {
    return n == 0 ? 0 : g() % n;
}

// The old file changed the way users change files.
enum Zmena { VLOZ, ZMAZ, PRESUN, VYMEN, PREPIS, ZMES };

Bytes zmen(std::mt19937 &g, Bytes b, Zmena z, int kolko, const Bytes &abc) {
    for (int i = 0; i < kolko; i++) {
        size_t at = nahodne(g, b.size() + 1), len = 1 + nahodne(g, 600);
        switch (z == ZMES ? Zmena(g() % 5) : z) {
        case VLOZ: {
            Bytes fresh = vyber(g, len, abc);
            b.insert(b.begin() + long(at), fresh.begin(), fresh.end());
            break;
        }
        case ZMAZ:
            b.erase(b.begin() + long(at), b.begin() + long(std::min(b.size(), at + len)));
            break;
        case PRESUN: {
            len = std::min(len, b.size() - at);
            Bytes kus(b.begin() + long(at), b.begin() + long(at + len));
            b.erase(b.begin() + long(at), b.begin() + long(at + len));
            size_t to = nahodne(g, b.size() + 1);
            b.insert(b.begin() + long(to), kus.begin(), kus.end());
            break;
        }
        case VYMEN: { // two halves of the file change places
            std::rotate(b.begin(), b.begin() + long(at), b.end());
            break;
        }
        default:
            for (size_t j = at; j < std::min(b.size(), at + len); j++) b[j] = uint8_t(g());
        }
    }
    return b;
}

// ---- The two encoders on one pair of trees ---------------------------------------------

struct Volby {
    int B, P, V;
};

// The OLD and NEW trees of one case, with several files so that the state of one entry
// meets the next: the pair itself, the pair again in a subdirectory with the sides
// swapped, a new file without an old one and an empty new file.
struct Pripad : tu::Pair {
    Pripad(const Bytes &a, const Bytes &b)
        : Pair({{"P", a}, {"S/Q", b}, {"S/T", a}},
               {{"P", b}, {"S/Q", a}, {"S/R", b}, {"S/T", {}}}) {}
};

// The record lines of the full log (the others carry the time of day).
std::string zaznamy(const std::string &log) {
    std::string out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(at, end - at);
        if (line.find(": new ") != std::string::npos || line.find(": shft ") != std::string::npos)
            out += line + "\n";
        at = end + 1;
    }
    return out;
}

// Encoders: 1 the literal one; 0 the fast one with the scan's budget `rozpocet` (-1 the
// one it chooses, 0 the index from the first search).
struct Beh {
    Bytes dif;
    std::string zaznamy;
};

Beh spusti(const Pripad &p, Volby v, int lit, int64_t rozpocet, int bity, int pasy = 0,
           int64_t skupiny = -1, int pozbity = 0, int64_t kus = 0, int64_t oknood = -1,
           int riedko = 0, int64_t parne = -1, int sitko = 0, int64_t pasmo = 0, int daleko = -1) {
    const std::string &dif = p.dif, &log = p.log;
    tu::write_file(log, Bytes{});
    LadenieSpat spat;
    ladenie.doslovne = lit;
    ladenie.rozpocetpevny = rozpocet;
    ladenie.rejstrikbity = bity;
    ladenie.rejstrikpasy = pasy;
    ladenie.rejstrikskupiny = skupiny;
    ladenie.rejstrikpozbity = pozbity;
    ladenie.rejstrikkus = kus;
    ladenie.oknood = oknood;
    // The sparse index of the windows for every VELVRA, with a short stride: 1 of 3 (its
    // filter of runs as long, built after 7 searches), 2 of 4 (the filter's stride 2,
    // built at the first search), 3 the same with a filter of one word, which lets every
    // run through.
    if (riedko) {
        ladenie.riedkyod = 0;
        ladenie.riedkykrok = riedko == 1 ? 3 : 4;
        ladenie.riedkykluc = 2;
        ladenie.riedkyvsadeod = riedko == 1 ? 7 : 0;
        if (riedko == 3) ladenie.riedkyslov = 1;
    }
    ladenie.rejstrikparne = parne;
    ladenie.rejstrikpasmo = pasmo;
    ladenie.rejstrikdaleko = daleko;
    // The windows' filter: 1 none; 2 and 3 of one and two lines a window, which say yes
    // falsely nearly everywhere, with scans of 0 or 64 bytes before the index is asked for
    // the rest and jumps that try 1 window or none with it; 4 its own size, scans of 300
    // bytes and then of every stretch left, 3 windows; 5 scans of 64 bytes, then of the
    // rest when its stretches hold at most 1000 bytes, else the index. Its own form with
    // the next window asked for ahead 6 not at all (no window is scanned whole as one in
    // the caches), 7 one line a search (only long visits get it whole) after every visit,
    // 8 its own lines a search once visits make 2 searches on average (on and off by turns
    // on small trees). 2 to 5 ask the index wherever their rules say so; 9 scans of 64
    // bytes, then of the rest wherever the index would be asked, 10 the same but only for
    // sequences in many places (on small files, most). 11 four times its own lines a
    // window, as where memory is left, 12 as many of those as stay while halving them
    // keeps the presence words at most half full.
    if (sitko == 1) ladenie.sitko = 0;
    bool pravidla = sitko >= 2 && sitko <= 5;
    if (pravidla) ladenie.sitkohusto = int64_t(1) << 30;
    if (sitko == 9 || sitko == 10) {
        ladenie.sitkosken = 64;
        ladenie.sitkozvysne = 0;
        ladenie.sitkohusto = sitko == 9 ? 0 : 16;
    }
    if (sitko == 2 || sitko == 3) ladenie.sitkoriadkov = sitko - 1;
    if (sitko == 11 || sitko == 12) {
        ladenie.sitkonavyse = int64_t(1) << 40;
        ladenie.sitkozluc = sitko == 11 ? 0 : 500;
    }
    if (pravidla) ladenie.sitkosken = sitko == 2 ? 0 : sitko == 4 ? 300 : 64;
    if (pravidla) ladenie.sitkozvysne = sitko == 4 ? int64_t(1) << 30 : sitko == 5 ? 1000 : 0;
    if (pravidla) ladenie.sitkookna = sitko == 2 ? 1 : sitko == 3 ? 0 : 3;
    if (sitko == 6 || sitko == 7) ladenie.sitkopriprav = sitko - 6;
    if (sitko == 7 || sitko == 8) ladenie.sitkoprippod = sitko == 7 ? 0 : 2;
    rt::Beh b = rt::beh({"c", "-o" + p.old, "-n" + p.nov, "-d" + dif, "-l" + log, "-f",
                         "-B" + std::to_string(v.B), "-P" + std::to_string(v.P),
                         "-V" + std::to_string(v.V)});
    EXPECT_EQ(b.rc, 0) << b.out;
    return Beh{tu::read_file(dif), zaznamy(tu::read_text(log))};
}

// Every fast variant against the literal encoder on the pair of trees.
void porovnaj(const Pripad &p, Volby v, const std::string &co) {
    Beh lit = spusti(p, v, 1, -1, 0);
    // The index by groups (skupiny 0) as a very large old file has it, with the one hash
    // bit of 31 position bits; the window's own index from its first search (oknood 0)
    // or its fourth; the sparse index of the windows with a stride of 3 for every VELVRA; of the
    // even positions by their 4 bytes (parne 0); each form of the windows' filter; filled a
    // range of partitions at a time, as an index in a temporary file is (pasmo), and asked
    // as one on disk is (daleko: windows scanned and indexed instead, fewer look-ups ahead).
    struct Variant {
        int64_t rozpocet;
        int bity, pasy;
        int64_t skupiny = -1;
        int pozbity = 0;
        int64_t kus = 0;
        int64_t oknood = -1;
        int riedko = 0;
        int64_t parne = -1;
        int sitko = 0;
        int64_t pasmo = 0;
        int daleko = -1;
    };
    for (Variant f : {Variant{-1, 0, 0},
                      Variant{0, 0, 3},
                      Variant{0, 1, 0},
                      Variant{20000, 3, 0},
                      Variant{0, 0, 3, 0, 0, 999},
                      Variant{0, 0, 0, 0, 31},
                      Variant{0, 0, 0, -1, 0, 0, 0},
                      Variant{0, 2, 0, 0, 31, 0, 3},
                      Variant{0, 0, 2, -1, 0, 0, -1, 1},
                      Variant{0, 0, 3, -1, 0, 0, -1, 2},
                      Variant{0, 0, 0, -1, 0, 0, -1, 3},
                      Variant{0, 0, 3, 0, 0, 998, -1, 0, 0},
                      Variant{0, 2, 0, 0, 31, 0, -1, 0, 0},
                      Variant{0, 0, 0, -1, 0, 0, -1, 0, -1, 1},
                      Variant{0, 0, 0, -1, 0, 0, -1, 0, -1, 2},
                      Variant{0, 0, 2, -1, 0, 0, -1, 0, -1, 3},
                      Variant{0, 0, 0, -1, 0, 0, -1, 0, -1, 4},
                      Variant{0, 0, 0, -1, 0, 0, -1, 0, -1, 5},
                      Variant{0, 0, 0, -1, 0, 0, -1, 0, -1, 6},
                      Variant{0, 0, 2, -1, 0, 0, -1, 0, -1, 7},
                      Variant{0, 0, 0, -1, 0, 0, -1, 0, -1, 8},
                      Variant{0, 0, 0, -1, 0, 0, -1, 0, -1, 9},
                      Variant{0, 0, 3, 0, 0, 0, -1, 0, 0, 10},
                      Variant{0, 0, 2, -1, 0, 0, -1, 0, -1, 11},
                      Variant{0, 0, 0, -1, 0, 0, -1, 0, -1, 12},
                      Variant{0, 0, 3, 0, 0, 999, -1, 0, -1, 0, 500},
                      Variant{0, 0, 2, 0, 0, 998, -1, 0, 0, 0, 1},
                      Variant{-1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 700, 1},
                      Variant{0, 0, 0, -1, 0, 0, -1, 0, -1, 0, 0, 1}}) {
        Beh fast = spusti(p, v, 0, f.rozpocet, f.bity, f.pasy, f.skupiny, f.pozbity, f.kus,
                          f.oknood, f.riedko, f.parne, f.sitko, f.pasmo, f.daleko);
        std::string kde = co + " -B" + std::to_string(v.B) + " -P" + std::to_string(v.P) + " -V" +
                          std::to_string(v.V) + " budget " + std::to_string(f.rozpocet) + " bits " +
                          std::to_string(f.bity) + " parts " + std::to_string(f.pasy) + " groups " +
                          std::to_string(f.skupiny) + " position bits " +
                          std::to_string(f.pozbity) + " sparse " + std::to_string(f.riedko) +
                          " even " + std::to_string(f.parne) + " filter " +
                          std::to_string(f.sitko) + " range " + std::to_string(f.pasmo) + " far " +
                          std::to_string(f.daleko);
        EXPECT_EQ(fast.dif, lit.dif) << kde;
        EXPECT_EQ(fast.zaznamy, lit.zaznamy) << kde;
        if (fast.dif != lit.dif) return;
    }
}

void porovnaj(const Bytes &a, const Bytes &b, Volby v, const std::string &co) {
    porovnaj(Pripad(a, b), v, co);
}

const Volby VOLBY[] = {{4096, 5, 4},    {4096, 10, 30},  {4464, 100, 200}, {4464, 5, 30},
                       {49152, 10, 30}, {65520, 5, 200}, {4096, 100, 4}};

} // namespace

// ---- The window scan ---------------------------------------------------------------

// The scan by each step the processor has against the byte-at-a-time one: every start
// and end of the range near the block edges, on data where the three compared bytes
// often agree but the two between do not, and on data with the sequence planted at the
// window's last place.
TEST(CreateFastScan, FindsWhatTheByteAtATimeScanFinds) {
    LadenieSpat spat;
    std::mt19937 g(55);
    for (int round = 0; round < 300; round++) {
        size_t n = 5 + nahodne(g, 150);
        Bytes w = round % 3 == 0   ? vyber(g, n, {'a', 'b'})
                  : round % 3 == 1 ? text(g, n)
                                   : vyber(g, n);
        Bytes k = round % 2 ? vyber(g, 5, {'a', 'b'}) : Bytes(w.end() - 5, w.end());
        int32_t last = int32_t(n) - 5;
        for (int32_t s = 0; s <= last + 1; s++)
            for (int32_t hi = s - 1; hi <= last; hi += 1 + int32_t(nahodne(g, 3)))
                for (int sirka : {16, 32, 64}) {
                    ladenie.hladajsirka = sirka;
                    ASSERT_EQ(hladaj5(w.data(), s, hi, k.data()),
                              hladaj5_prosto(w.data(), s, hi, k.data()))
                        << "round " << round << " step " << sirka << " s " << s << " hi " << hi;
                }
    }
}

// ---- The index ---------------------------------------------------------------------

TEST(CreateFastIndex, AgreesWithBruteForceOnEveryShapeAndBucketCount) {
    const Bytes marks = {0x12, 0x35, 0x7A, 0xD0};
    LadenieSpat spat;
    int neurcite = 0; // look-ups rejstrik_je left undecided
    for (uint32_t seed = 1; seed <= 12; seed++) {
        std::mt19937 g(seed);
        size_t n = 1 + nahodne(g, seed % 3 == 0 ? 70000 : 6000); // large: many partitions
        Bytes data = seed % 4 == 0   ? Bytes(n, 0)
                     : seed % 4 == 1 ? vyber(g, n, {'a', 'b'})
                     : seed % 4 == 2 ? vyber(g, n, marks)
                                     : vyber(g, n);
        // Bucket counts, and the index built in several parts side by side: one part
        // for each few positions leaves most partitions without records from some parts.
        // One part builds a small image's index straight, or through the partitions.
        // Built by groups: with as many position bits as the data needs, and with the
        // 31 of the largest image, which leave one hash bit in each entry. Of the even
        // positions only (parne 0), with few buckets (sorted ones) and many parts. Large
        // buckets sorted by comparisons only (cisla 0), or as numbers up to 40 entries. An
        // index by groups in two rounds (cely 0), as one whose partitions do not fit the
        // work buffer, of every position or of the even ones; of the even ones in one round
        // by as many parts as the program takes at most. Filled a range of partitions at a time
        // (pasmo: entries of a range), as an index in a file is, and built as one on disk (daleko:
        // with the filter of the entries' keys, the first round through the records).
        struct Stavba {
            int bity, pasy, priamo, skupiny = -1, pozbity = 0, kus = 0, parne = -1, cisla = -1,
                                    cely = 1;
            int pasmo = 0, daleko = -1;
        };
        for (Stavba st : {Stavba{0, 1, 1},
                          Stavba{1, 1, 1},
                          Stavba{0, 1, 0},
                          Stavba{1, 1, 0},
                          Stavba{2, 3, 1},
                          Stavba{6, 8, 1},
                          Stavba{0, 5, 1},
                          Stavba{0, 1, 1, 0},
                          Stavba{0, 2, 1, 0, 31},
                          Stavba{3, 3, 1, 0, 29, 20000},
                          Stavba{1, 2, 1, 0},
                          Stavba{0, 3, 1, 0, 0, 30000},
                          Stavba{0, 1, 1, 0, 0, 0, 0},
                          Stavba{1, 3, 1, 0, 31, 0, 0},
                          Stavba{2, 5, 1, 0, 0, 30002, 0},
                          Stavba{0, 2, 1, 0, 31, 20001, 0},
                          Stavba{1, 1, 1, -1, 0, 0, -1, 0},
                          Stavba{2, 1, 0, -1, 0, 0, -1, 40},
                          Stavba{1, 3, 1, 0, 31, 0, 0, 0},
                          Stavba{2, 2, 1, 0, 0, 0, 0, 40},
                          Stavba{0, 3, 1, 0, 0, 0, -1, -1, 0},
                          Stavba{1, 1, 1, 0, 31, 0, -1, -1, 0},
                          Stavba{0, 3, 1, 0, 0, 0, 0, -1, 0},
                          Stavba{1, 2, 1, 0, 31, 0, 0, -1, 0, 5000},
                          Stavba{0, PASMAX, 1, 0, 0, 0, 0},
                          Stavba{0, 5, 1, 0, 0, 30000, -1, -1, 0},
                          Stavba{0, 3, 1, 0, 0, 20000, -1, -1, 1, 700},
                          Stavba{2, 5, 1, 0, 0, 30002, 0, -1, 1, 1},
                          Stavba{0, 2, 1, 0, 31, 0, 0, -1, 1, 5000},
                          Stavba{0, 3, 1, 0, 0, 0, 0, -1, 1, 900, 1},
                          Stavba{0, 3, 1, 0, 0, 20000, -1, -1, 1, 0, 1}}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " bits " + std::to_string(st.bity) +
                         " parts " + std::to_string(st.pasy) + " straight " +
                         std::to_string(st.priamo) + " groups " + std::to_string(st.skupiny) +
                         " position bits " + std::to_string(st.pozbity) + " dealt at a time " +
                         std::to_string(st.kus) + " even " + std::to_string(st.parne) +
                         " as numbers " + std::to_string(st.cisla) + " in one round " +
                         std::to_string(st.cely) + " range " + std::to_string(st.pasmo) + " far " +
                         std::to_string(st.daleko));
            ladenie.rejstrikparne = st.parne;
            ladenie.rejstrikbity = st.bity;
            ladenie.rejstrikpasy = st.pasy;
            ladenie.rejstrikpriamo = st.priamo;
            ladenie.rejstrikskupiny = st.skupiny;
            ladenie.rejstrikpozbity = st.pozbity;
            ladenie.rejstrikkus = st.kus;
            ladenie.rejstrikcisla = st.cisla;
            ladenie.rejstrikcely = st.cely;
            ladenie.rejstrikpasmo = st.pasmo;
            ladenie.rejstrikdaleko = st.daleko;
            ASSERT_TRUE(obraz_miesto(uint32_t(n)));
            std::copy(data.begin(), data.end(), obraz.data);
            obraz.len = uint32_t(n);
            ASSERT_TRUE(rejstrik_stavaj());
            Hladanie hl;
            // The filter may let an absent sequence through, never rule out one that is there.
            for (uint32_t p = 0; p + 5 <= n; p++)
                ASSERT_TRUE(rejstrik_mozno(kluc(obraz.data + p))) << "position " << p;
            for (int q = 0; q < 400; q++) {
                // Half the keys from the data, so that most queries have answers.
                uint64_t k = n >= 5 && q % 2 ? kluc(obraz.data + nahodne(g, n - 4))
                                             : kluc(vyber(g, 5, q % 4 ? Bytes{} : marks).data());
                uint32_t lo = uint32_t(nahodne(g, n + 2)), hi = uint32_t(lo + nahodne(g, n + 2));
                // Asked first, while the bucket may not be sorted yet: the answer that
                // changes nothing is right, or leaves it to the look-up.
                int je = rejstrik_je(k);
                bool kdekolvek = false;
                for (uint32_t p = 0; p + 5 <= n && !kdekolvek; p++)
                    kdekolvek = kluc(obraz.data + p) == k;
                if (je < 0) neurcite++;
                if (je >= 0) {
                    ASSERT_EQ(je == 1, kdekolvek) << "is it anywhere";
                }
                std::vector<uint32_t> want, got;
                for (uint32_t p = lo; p <= hi && p + 5 <= n; p++)
                    if (kluc(obraz.data + p) == k) want.push_back(p);
                for (uint32_t p = rejstrik_najdi(hl, k, lo, hi); p != NIKDE; p = rejstrik_dalej(hl))
                    got.push_back(p);
                ASSERT_EQ(got, want) << "lo " << lo << " hi " << hi;
                if (!rejstrik_mozno(k)) {
                    ASSERT_EQ(rejstrik_najdi(hl, k, 0, obraz.len), NIKDE);
                }
            }
        }
    }
    EXPECT_GT(neurcite, 0); // the case was met
}

// ---- The encoders -------------------------------------------------------------------

TEST(CreateFast, SameDifferenceFileOnRandomPairsOfEveryShape) {
    const Bytes marks = {0x12, 0x35, 0x7A, 0xD0};
    const Bytes zero = {0};
    const Bytes ab = {'a', 'b'};
    for (uint32_t seed = 100; seed < 124; seed++) {
        std::mt19937 g(seed);
        Volby v = VOLBY[seed % 7];
        const Bytes &abc = seed % 6 == 1   ? marks
                           : seed % 6 == 2 ? zero
                           : seed % 6 == 3 ? ab
                                           : Bytes{};
        size_t n = nahodne(g, 4) == 0 ? nahodne(g, 3 * v.B) : nahodne(g, 60000);
        Bytes a = seed % 6 == 4 ? text(g, n) : vyber(g, n, abc);
        Bytes b = zmen(g, a, Zmena(seed % 6), 1 + int(nahodne(g, 8)), abc);
        porovnaj(a, b, v, "seed " + std::to_string(seed));
    }
}

TEST(CreateFast, SameDifferenceFileAtEdgeLengths) {
    std::mt19937 g(7);
    for (Volby v : {Volby{4096, 10, 30}, Volby{4464, 5, 4}}) {
        size_t B = size_t(v.B);
        for (size_t n : {size_t(0), size_t(1), size_t(4), size_t(5), B - 1, B, B + 1, 2 * B,
                         3 * B - 1, 3 * B + 1}) {
            Bytes a = vyber(g, n);
            // The same file, one with an edit, and one whose windows are shifted by one.
            porovnaj(a, a, v, "equal " + std::to_string(n));
            porovnaj(a, zmen(g, a, ZMES, 3, {}), v, "edited " + std::to_string(n));
            Bytes b = a;
            b.insert(b.begin(), 0x12);
            porovnaj(a, b, v, "shifted " + std::to_string(n));
        }
    }
}

// A block of fresh bytes in the middle of a file of several windows: every few new
// bytes start a search cycle over all windows, which the fast path jumps over.
TEST(CreateFast, SameDifferenceFileAcrossFreshBlocksAndRepeats) {
    for (uint32_t seed = 300; seed < 306; seed++) {
        std::mt19937 g(seed);
        Volby v = VOLBY[seed % 7];
        Bytes a = vyber(g, size_t(v.B) * (2 + nahodne(g, 4)) + nahodne(g, 100));
        Bytes fresh = vyber(g, 400 + nahodne(g, 2000));
        Bytes b = a;
        b.insert(b.begin() + long(nahodne(g, a.size())), fresh.begin(), fresh.end());
        // Pieces of the old file copied to the front: hits in windows the cycle passes,
        // some at the starts and ends of windows, where a moved window does not look.
        for (int i = 0; i < 8; i++) {
            size_t w = size_t(v.B) * (1 + nahodne(g, a.size() / size_t(v.B) - 1));
            size_t at = i % 4 == 0 ? nahodne(g, a.size() - 64) : w - 6 + nahodne(g, 8);
            b.insert(b.begin(), a.begin() + long(at), a.begin() + long(at + 5 + nahodne(g, 40)));
            Bytes noise = vyber(g, 1 + nahodne(g, 30));
            b.insert(b.begin(), noise.begin(), noise.end());
        }
        porovnaj(a, b, v, "seed " + std::to_string(seed));
    }
}

// Pieces of the old file from the places the windows' filter divides, between fresh
// bytes: the first two and the last five positions of windows, and the starts and ends
// of the 64 stretches of a window, so that the forward search and the jumps meet each
// boundary (with the filter's own size, and with one of a few words, which says yes
// falsely nearly everywhere).
TEST(CreateFast, SameDifferenceFileAtTheEdgesOfWindowsAndStretches) {
    for (uint32_t seed = 700; seed < 704; seed++) {
        std::mt19937 g(seed);
        Volby v = VOLBY[seed % 2 ? 0 : 3]; // 4096 and 4464 bytes a window
        size_t B = size_t(v.B), usek = (B + 63) / 64;
        Bytes a = vyber(g, B * 3 + nahodne(g, 200)), b;
        for (int i = 0; i < 80; i++) {
            size_t w = nahodne(g, (a.size() + B - 1) / B) * B, len = std::min(B, a.size() - w);
            size_t s = w + usek * nahodne(g, 64);
            size_t at = i % 5 == 0 ? w : i % 5 == 1 ? w + 1 : i % 5 == 2 ? w + len - 5 : s;
            if (i % 5 == 4) at = s >= w + 5 ? s - 5 : w;
            at = std::min(at, a.size() - 5);
            size_t n = std::min<size_t>(5 + nahodne(g, 8), a.size() - at);
            b.insert(b.end(), a.begin() + long(at), a.begin() + long(at + n));
            Bytes noise = vyber(g, 1 + nahodne(g, 12));
            b.insert(b.end(), noise.begin(), noise.end());
        }
        porovnaj(a, b, v, "seed " + std::to_string(seed));
    }
}

// Fresh data long enough to be looked up by parts side by side, with pieces of the old
// file strewn through it (found by a part) and, with few buckets, look-ups that a part
// leaves to the program's own pass. The parts give what one pass gives; the literal
// encoder checks the smaller pairs.
TEST(CreateFast, LongFreshDataLookedUpByPartsGivesTheSameFile) {
    for (uint32_t seed = 600; seed < 604; seed++) {
        std::mt19937 g(seed);
        Volby v = VOLBY[seed % 2 ? 4 : 5]; // buffers of 48 and 64 KiB: room for the parts
        Bytes a = seed % 2 ? text(g, 120000) : vyber(g, 120000);
        Bytes fresh;
        while (fresh.size() < 150000) {
            Bytes noise = vyber(g, 1 + nahodne(g, 30000));
            fresh.insert(fresh.end(), noise.begin(), noise.end());
            size_t at = nahodne(g, a.size() - 16);
            fresh.insert(fresh.end(), a.begin() + long(at),
                         a.begin() + long(at + 5 + nahodne(g, 8)));
        }
        Bytes b = a;
        b.insert(b.begin() + long(nahodne(g, a.size())), fresh.begin(), fresh.end());
        Pripad p(a, b);
        for (int bity : {0, 1}) {
            Beh jeden = spusti(p, v, 0, 0, bity, 1);
            for (int pasy : {2, 8}) {
                Beh vela = spusti(p, v, 0, 0, bity, pasy);
                std::string kde = "seed " + std::to_string(seed) + " bits " + std::to_string(bity) +
                                  " parts " + std::to_string(pasy);
                EXPECT_EQ(vela.dif, jeden.dif) << kde;
                EXPECT_EQ(vela.zaznamy, jeden.zaznamy) << kde;
            }
        }
    }
    // With few buckets the filter lets everything through. New data whose sequences meet
    // only some of the buckets comes first, so that the program's own pass sorts those;
    // the parts then meet the others unsorted and leave every position there undecided.
    {
        std::mt19937 g(620);
        Bytes vysoke, nizke = {1, 2};
        for (int c = 3; c < 256; c++) vysoke.push_back(uint8_t(c));
        Bytes a = vyber(g, 120000, vysoke), b = a;
        Bytes fresh = vyber(g, 20000, nizke), dalsie = vyber(g, 40000, vysoke);
        fresh.insert(fresh.end(), dalsie.begin(), dalsie.end());
        b.insert(b.begin() + 50000, fresh.begin(), fresh.end());
        Pripad p(a, b);
        Volby v{65520, 10, 30};
        EXPECT_EQ(spusti(p, v, 0, 0, 8, 4).dif, spusti(p, v, 0, 0, 8, 1).dif) << "few buckets";
    }
    std::mt19937 g(610);
    Bytes a = vyber(g, 9000), b = a;
    Bytes fresh = vyber(g, 30000);
    b.insert(b.begin() + 4000, fresh.begin(), fresh.end());
    porovnaj(a, b, Volby{65520, 10, 30}, "against the literal encoder");
}

// Fresh data full of the 4 bytes every window starts with: a cycle that begins at the
// start of a window takes them as a copy that continues, though no 5-byte sequence of
// the fresh data is in the old file.
TEST(CreateFast, SameDifferenceFileWhereFreshDataContinuesWindowStarts) {
    const Bytes start = {'Q', 'R', 'S', 'T'};
    for (uint32_t seed = 500; seed < 506; seed++) {
        std::mt19937 g(seed);
        Volby v{4096, seed % 3 == 0 ? 5 : seed % 3 == 1 ? 10 : 37, 30};
        Bytes a = vyber(g, 4096 * (2 + nahodne(g, 4)) + nahodne(g, 100));
        for (size_t w = 0; w + 4 <= a.size(); w += 4096)
            std::copy(start.begin(), start.end(), a.begin() + long(w));
        Bytes fresh;
        while (fresh.size() < 6000) {
            Bytes noise = vyber(g, 1 + nahodne(g, 20));
            fresh.insert(fresh.end(), noise.begin(), noise.end());
            fresh.insert(fresh.end(), start.begin(), start.end());
        }
        Bytes b = a;
        b.insert(b.begin() + long(a.size() / 2), fresh.begin(), fresh.end());
        porovnaj(a, b, v, "seed " + std::to_string(seed));
    }
}

// Without memory for an image or the index the entry takes the literal path, and
// without the new file's image it is read from disk: the same difference file.
TEST(CreateFast, NoMemoryForImagesOrIndexGivesTheSameFile) {
    std::mt19937 g(400);
    Bytes a = vyber(g, 3 * 4096 + 100);
    Bytes b = zmen(g, a, ZMES, 6, {});
    Bytes fresh = vyber(g, 300);
    b.insert(b.begin() + 5000, fresh.begin(), fresh.end());
    Pripad p(a, b);
    Volby v{4096, 10, 30};
    Beh lit = spusti(p, v, 1, -1, 0);
    // The index of a small file, the one by groups of every position in one round (its
    // work buffer taken after the index), and the one by groups of the even positions.
    struct Stavba {
        int64_t skupiny, parne;
    };
    for (Stavba st : {Stavba{-1, -1}, Stavba{0, -1}, Stavba{0, 0}}) {
        dos_resetfaults();
        spusti(p, v, 0, 0, 0, 0, st.skupiny, 0, 0, -1, false, st.parne);
        long allocs = dos_calls[DOS_OP_ALLOC];
        for (long n = 3; n <= allocs; n++) {
            dos_resetfaults();
            dos_failat[DOS_OP_ALLOC] = n;
            Beh fast = spusti(p, v, 0, 0, 0, 0, st.skupiny, 0, 0, -1, false, st.parne);
            dos_resetfaults();
            EXPECT_EQ(fast.dif, lit.dif) << "allocation " << n << " of " << allocs
                                         << " fails, groups " << st.skupiny << " even " << st.parne;
        }
    }
}

// The old file read into its image (and a new file of more than 1 MiB summed) by parts
// side by side, for every file: the literal encoder's difference file; and for files large
// enough to be read in several parts, the one of the files read by one. (spusti puts the
// switches back only when it is done.)
TEST(CreateFast, AnImageReadByPartsGivesTheSameFile) {
    std::mt19937 g(420);
    Volby v{49152, 10, 30};
    Bytes a = vyber(g, 3 * 4096 + 100);
    Pripad p(a, zmen(g, a, ZMES, 6, {}));
    Beh lit = spusti(p, v, 1, -1, 0);
    ladenie.obrazsucasne = 0;
    Beh fast = spusti(p, v, 0, -1, 0);
    EXPECT_EQ(fast.dif, lit.dif);
    EXPECT_EQ(fast.zaznamy, lit.zaznamy);
    Bytes c = vyber(g, (size_t(5) << 20) + 3);
    Pripad q(c, zmen(g, c, ZMES, 8, {}));
    ladenie.obrazsucasne = INT64_MAX;
    Beh jednym = spusti(q, v, 0, -1, 0);
    ladenie.obrazsucasne = 0;
    Beh castami = spusti(q, v, 0, -1, 0);
    EXPECT_EQ(castami.dif, jednym.dif);
    EXPECT_EQ(castami.zaznamy, jednym.zaznamy);
}

// An index by groups after a larger one through dealt records in the same run: the pages
// of the shared block past what the smaller index takes are given back, and the next
// index through dealt records takes them again (as zeros). The same file as the literal
// encoder's.
TEST(CreateFast, AnIndexByGroupsGivesBackTheRestOfTheBlock) {
    std::mt19937 g(410);
    Bytes a = vyber(g, size_t(1) << 20);
    Bytes b = zmen(g, a, ZMES, 4, {});
    b.insert(b.end(), a.begin() + 1000, a.begin() + 300000);
    // P: old a, through dealt records (about 8.6 MiB); S/Q: old b, by groups (about 6 MiB).
    Pripad p(a, b);
    Volby v{49152, 10, 30};
    Beh lit = spusti(p, v, 1, -1, 0);
    Beh fast = spusti(p, v, 0, 0, 0, 0, int64_t(a.size()) + 1000);
    EXPECT_EQ(fast.dif, lit.dif);
    EXPECT_EQ(fast.zaznamy, lit.zaznamy);
}

// Sequences in tens of thousands of places: one repeated byte against another, a short
// period repeated with edits, and text of three words, where every look-up meets a
// bucket of one sequence and the backward search meets every place of it in the window.
TEST(CreateFast, SameDifferenceFileOnVeryCommonSequences) {
    std::mt19937 g(800);
    auto opakuj = [](const std::string &vzor, size_t n) {
        Bytes b;
        while (b.size() < n) b.push_back(uint8_t(vzor[b.size() % vzor.size()]));
        return b;
    };
    auto tri_slova = [&](size_t n) {
        static const char *slova[] = {"ab ", "abc ", "ba "};
        Bytes b;
        while (b.size() < n)
            for (const char *s = slova[g() % 3]; *s && b.size() < n; s++) b.push_back(uint8_t(*s));
        return b;
    };
    const size_t n = 70000;
    Bytes a1 = Bytes(n, 'a'), b1 = Bytes(n + 77, 'b');
    Bytes a2 = opakuj("abcde", n), b2 = zmen(g, opakuj("abcde", n + 3), ZMES, 12, {'a', 'b'});
    Bytes a3 = tri_slova(n), b3 = zmen(g, a3, PREPIS, 40, {});
    Bytes b3t = tri_slova(n / 2); // fresh lines of the same words
    b3.insert(b3.begin() + long(n / 3), b3t.begin(), b3t.end());
    for (Volby v : {Volby{4096, 10, 30}, Volby{49152, 5, 4}, Volby{65520, 100, 60}}) {
        porovnaj(a1, b1, v, "one byte against another");
        porovnaj(a1, zmen(g, a1, VLOZ, 5, {'a', 'b'}), v, "one byte with others put in");
        porovnaj(a2, b2, v, "a short period");
        porovnaj(a3, b3, v, "three words");
    }
}

// Every big table in a temporary file, as when the machine cannot spare the memory: the
// same difference file on pairs of every shape, and no file left once the run is over.
// With the temporary file system full, not one can be had and the entries take the slower
// exact paths: the same file again.
TEST(CreateFast, SameDifferenceFileWithEveryTableInATemporaryFile) {
    tu::TempDir tmp;
    std::string dir = tmp / "tables", small = tmp / "small";
    tu::make_dirs(dir);
    tu::make_dirs(small);
    bool mounted = mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (mounted) tu::write_file(small + "/filler", Bytes(60 << 10, 1)); // not a page is left
    std::mt19937 g(900);
    Bytes a1 = text(g, 70000), a2 = vyber(g, 3 * 4096 + 77);
    // The trees first: they are made in the temporary folder too.
    Pripad p1(a1, zmen(g, a1, PREPIS, 30, {})), p2(a2, zmen(g, a2, ZMES, 6, {}));
    for (const char *kam : {dir.c_str(), small.c_str()}) {
        if (kam == small && !mounted) continue;
        tu::SetEnv env("TMPDIR", kam);
        long before = dos_velke_subory;
        dos_velky_subor = 1;
        porovnaj(p1, Volby{4096, 10, 30}, std::string("text, tables in ") + kam);
        porovnaj(p2, Volby{49152, 5, 4}, std::string("edits, tables in ") + kam);
        dos_velky_subor = 0;
        EXPECT_EQ(dos_velke_subory > before, kam == dir) << kam;
        EXPECT_EQ(dos_velke_drzane, 0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(small), {}), mounted ? 1 : 0);
    if (mounted) umount2(small.c_str(), MNT_DETACH);
    if (!mounted) GTEST_SKIP() << "mounting a tmpfs is not allowed here: the full one not run";
}

// Text of long lines, many of them repeated whole, rewritten in places: the backward
// search meets every place of a common sequence below the last copy, and runs of exactly
// VELVRA + 1 bytes and one byte shorter, some ending at a window's end.
TEST(CreateFast, SameDifferenceFileOnRepeatedLinesForEveryBackwardLength) {
    std::mt19937 g(900);
    static const char *slova[] = {"the ", "old ", "record ", "  ", "window ", "of "};
    std::vector<Bytes> riadky;
    for (int i = 0; i < 40; i++) {
        Bytes r;
        for (int j = 0, m = 2 + int(g() % 14); j < m; j++)
            for (const char *s = slova[g() % 6]; *s; s++) r.push_back(uint8_t(*s));
        r.push_back('\n');
        riadky.push_back(r);
    }
    auto text_riadkov = [&](size_t n) {
        Bytes b;
        while (b.size() < n) {
            const Bytes &r = riadky[g() % 40];
            b.insert(b.end(), r.begin(), r.end());
        }
        b.resize(n);
        return b;
    };
    for (int V : {4, 10, 22, 30, 100}) {
        for (int B : {4096, 4464, 49152}) {
            Bytes a = text_riadkov(size_t(B) * 2 + 1000), b = zmen(g, a, PREPIS, 6, {});
            for (int i = 0; i < 12; i++) { // runs of V + 1 and V bytes of the old file
                size_t dl = size_t(V) + size_t(i % 2), od = nahodne(g, a.size() - dl);
                if (i % 3 == 0) od = std::min(a.size(), size_t(B) * (1 + i % 3)) - dl;
                Bytes kus(a.begin() + long(od), a.begin() + long(od + dl));
                Bytes noise = vyber(g, 1 + nahodne(g, 6));
                size_t kam = nahodne(g, b.size());
                b.insert(b.begin() + long(kam), kus.begin(), kus.end());
                b.insert(b.begin() + long(kam), noise.begin(), noise.end());
            }
            porovnaj(a, b, Volby{B, 10, V}, "repeated lines");
        }
    }
}

// ---- Branches that encode stretches ahead ---------------------------------------------

namespace {

// The fast encoder with branches from the buffer after the index is built on (from the
// first search, or once the scan has cost `rozpocet`), stretches of a few buffers:
// `vetvy` encoders in all, each branch looking for the next one's state `presah` bytes
// past the next stretch's start, and each ending after `zomri` buffers as if it had died
// (0: never).
struct Vetvenie {
    int vetvy;
    int64_t presah, zomri;
    int64_t rozpocet = 0;
};

void porovnaj_vetvy(const Pripad &p, Volby v, const std::string &co) {
    Beh lit = spusti(p, v, 1, -1, 0);
    for (Vetvenie s : {Vetvenie{4, 1, 0}, Vetvenie{3, int64_t(1) << 30, 0}, Vetvenie{8, 9000, 0},
                       Vetvenie{5, 20000, 2}, Vetvenie{2, 1, 1}, Vetvenie{4, 9000, 0, 30000}}) {
        LadenieSpat spat;
        ladenie.vetvy = s.vetvy;
        ladenie.vetvyod = 1;
        ladenie.vetvypresah = s.presah;
        ladenie.vetvazomri = s.zomri;
        ladenie.vetvycakaj = 1;
        Beh fast = spusti(p, v, 0, s.rozpocet, 0);
        std::string kde = co + " -B" + std::to_string(v.B) + " -P" + std::to_string(v.P) + " -V" +
                          std::to_string(v.V) + " budget " + std::to_string(s.rozpocet) +
                          " encoders " + std::to_string(s.vetvy) + " reach " +
                          std::to_string(s.presah) + " die after " + std::to_string(s.zomri);
        EXPECT_EQ(fast.dif, lit.dif) << kde;
        EXPECT_EQ(fast.zaznamy, lit.zaznamy) << kde;
        if (fast.dif != lit.dif) return;
    }
}

} // namespace

// Pairs where encoders started elsewhere soon hold the same state (edits of random bytes,
// of bytes of few values, moved blocks) and where they may never do (text of a few words,
// one byte repeated): the records taken from the branches, the encoder's own where it met
// none or a branch ended early, and the full log's record lines are the literal encoder's.
TEST(CreateFastBranches, SameDifferenceFileAndLogWhereverTheBranchesMeet) {
    const Bytes marks = {0x12, 0x35, 0x7A, 0xD0};
    for (uint32_t seed = 300; seed < 308; seed++) {
        std::mt19937 g(seed);
        Volby v = seed % 3 == 0   ? Volby{4096, 10, 30}
                  : seed % 3 == 1 ? Volby{4464, 5, 30}
                                  : Volby{4096, 100, 4};
        size_t n = 60000 + nahodne(g, 60000);
        Bytes a = seed % 4 == 0   ? text(g, n)
                  : seed % 4 == 1 ? vyber(g, n, marks)
                  : seed % 4 == 2 ? vyber(g, n)
                                  : Bytes(n, 'x');
        Bytes b = zmen(g, a, seed % 2 ? ZMES : PREPIS, 3 + int(nahodne(g, 20)),
                       seed % 4 == 1 ? marks : Bytes{});
        porovnaj_vetvy(Pripad(a, b), v, "seed " + std::to_string(seed));
    }
}

// A branch that read other bytes than the program (the new file changed under it) is
// caught by the check of its records: the entry is left out as a file that changed,
// never written with records that do not give its bytes.
TEST(CreateFastBranches, RecordsThatDoNotGiveTheBytesLeaveTheEntryOut) {
    std::mt19937 g(77);
    Bytes a = vyber(g, 100000), b = vyber(g, 50); // a search at once: the index is built
    Bytes zmenene = zmen(g, a, PREPIS, 5, {});
    b.insert(b.end(), zmenene.begin(), zmenene.end());
    tu::Pair p({{"P", a}}, {{"P", b}});
    LadenieSpat spat;
    ladenie.rozpocetpevny = 0;
    ladenie.vetvy = 4;
    ladenie.vetvyod = 1;
    ladenie.vetvazle = 1;
    ladenie.vetvycakaj = 1;
    rt::Beh r = rt::beh({"c", "-o" + p.old, "-n" + p.nov, "-d" + p.dif, "-l" + p.log, "-B4096"});
    EXPECT_EQ(r.rc, 4) << r.out;
    EXPECT_NE(r.out.find("!!! Chyba pri citani suboru"), std::string::npos) << r.out;
    Bytes dif = tu::read_file(p.dif);
    const uint8_t *mark = reinterpret_cast<const uint8_t *>(FILE_MARK);
    EXPECT_EQ(std::search(dif.begin(), dif.end(), mark, mark + FILE_MARK_SIZE), dif.end());
}
