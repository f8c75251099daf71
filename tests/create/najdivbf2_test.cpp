// The match search on windows set up by hand: bf1/bf2 and the encoder state are set
// directly and najdivbf2 is asked about one position.
#include "create/create_common.h"

namespace {

uint8_t nove[65536], okno[65536];

struct Hladanie {
    std::string window;
    std::string bytes; // the new bytes from the position asked about
    uint16_t ofs2 = 0;
    bool moved = false; // the window was reached by a move (stoppt != oldpt2)
    uint16_t velvra = 30;
};

// najdivbf2(0) for the case; *at is ofs2n when it returned a match.
uint16_t hladaj(const Hladanie &h, uint16_t *at) {
    memcpy(nove, h.bytes.data(), h.bytes.size());
    memcpy(okno, h.window.data(), h.window.size());
    pol.bf1 = nove;
    kod.bf2 = okno;
    kod.sz1 = uint16_t(h.bytes.size());
    kod.sz2 = uint16_t(h.window.size());
    kod.ofs2 = h.ofs2;
    kod.oldpt2 = 98304;
    kod.stoppt = h.moved ? 49152 : kod.oldpt2;
    nast.VELVRA = h.velvra;
    kod.ofs2n = 65535;
    uint16_t n = najdivbf2(0);
    *at = kod.ofs2n;
    pol.bf1 = nullptr;
    kod.bf2 = nullptr;
    nast.VELVRA = 30;
    return n;
}

std::string str(const tu::Bytes &b) {
    return std::string(b.begin(), b.end());
}

} // namespace

TEST(CreateSearch, DocumentedWindows) {
    struct Case {
        const char *what;
        Hladanie h;
        uint16_t len, at; // at is only checked for a match
    } cases[] = {
        {"first hit of 5 bytes is taken, not the longer one",
         {"QQABCDEZZZABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
         5,
         2},
        {"a first hit of 4 bytes is passed over",
         {"QQABCDZZZZABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
         16,
         10},
        {"r = 1", {"AB", "A"}, 0, 0},
        {"r = 2", {"ABCDEFGH", "AB"}, 0, 0},
        {"r = 4: a continuation of 4", {"ABCDEFGH", "ABCD"}, 4, 0},
        {"r = 4: no forward search", {"xxABCDxxxx", "ABCD"}, 0, 0},
        {"r = 3: a continuation of 3", {"ABCxxxxx", "ABC"}, 3, 0},
        {"a continuation of exactly 3 hides a forward match",
         {"ABCxxxxABCDEFGHxxxx", "ABCDEFGH"},
         3,
         0},
        {"a continuation shorter than 3 lets the forward search run",
         {"ABxxxxxABCDEFGHxxxx", "ABCDEFGH"},
         8,
         7},
        {"a moved window never starts a match at 0", {"ABCDEFGHIJ", "ABCDEFGHIJ", 0, true}, 0, 0},
        {"the same window not moved continues at 0", {"ABCDEFGHIJ", "ABCDEFGHIJ", 0, false}, 10, 0},
        {"a window of 4 bytes has no forward search", {"xABC", "ABCDE"}, 0, 0},
        {"the last five bytes of the window are a forward candidate",
         {"xxxxxxxxABCDE", "ABCDEFG"},
         5,
         8},
        {"the end margin: a run in the last four positions is never found",
         {"xxxxxxxxxABCD", "ABCDEFG"},
         0,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t at;
        uint16_t n = hladaj(c.h, &at);
        EXPECT_EQ(n, c.len);
        if (n) {
            EXPECT_EQ(at, c.at);
        }
    }
}

TEST(CreateSearch, BackwardSearchTakesOnlyMatchesLongerThanVelvra) {
    const uint32_t seed = 31;
    SCOPED_TRACE("seed " + std::to_string(seed));
    tu::Bytes w = tc::unikatne(seed, 200, 4);
    ASSERT_FALSE(tc::opakuje_sa(w, 4));
    for (int agree : {29, 30, 31, 32}) {
        SCOPED_TRACE(agree);
        // The new bytes agree with the window at 10 for `agree` bytes, then differ.
        tu::Bytes b = tc::kus(w, 10, 40);
        b[size_t(agree)] = uint8_t(b[size_t(agree)] ^ 0x55);
        Hladanie h{str(w), str(b), 150};
        uint16_t at;
        uint16_t n = hladaj(h, &at);
        EXPECT_EQ(n, agree > 30 ? agree : 0);
        if (n) {
            EXPECT_EQ(at, 10);
        }
        // With VELVRA 4 even a short one is worth going back for.
        h.velvra = 4;
        EXPECT_EQ(hladaj(h, &at), agree);
    }
}

TEST(CreateSearch, BackwardLookUpStartsBelowOfs2ButRunsToTheMargin) {
    std::string bytes(40, 0);
    for (int i = 0; i < 40; i++) bytes[size_t(i)] = char('A' + i % 7 * 3 + i / 7);
    // A moved window: no continuation; the forward search starts behind ofs2 = 8, and
    // the backward look-up that starts at 0 finds the match at 8 itself.
    Hladanie h{"xxxxxxxx" + bytes, bytes, 8, true};
    uint16_t at;
    EXPECT_EQ(hladaj(h, &at), 40);
    EXPECT_EQ(at, 8);
}

TEST(CreateSearch, MatchesStopAt16383AndAtTheEndOfEitherBuffer) {
    std::string same(20000, 'a');
    for (size_t i = 0; i < same.size(); i++) same[i] = char(i * 7 % 251);
    uint16_t at;
    EXPECT_EQ(hladaj({same, same}, &at), 16383);
    EXPECT_EQ(hladaj({same, same.substr(0, 100)}, &at), 100);
    EXPECT_EQ(hladaj({same.substr(0, 50), same}, &at), 50);
    // The forward search measures to the end of the window as well.
    std::string shifted = "x" + same.substr(0, 60);
    EXPECT_EQ(hladaj({shifted, same.substr(0, 1000)}, &at), 60);
    EXPECT_EQ(at, 1);
}
