// The progress line as a pure function of its inputs, and once on a real terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "run/run.h"
#include "testutil.h"

namespace {

// The 50 cells as '#' (full block), '.' (light shade) and 'X'.
std::string cells(int64_t done, int64_t total, int has_old, int64_t oldpos, int64_t oldsize) {
    char line[51];
    teplomer_riadok(line, done, total, has_old, oldpos, oldsize);
    EXPECT_EQ(line[0], '\r');
    std::string s;
    for (int i = 1; i <= 50; i++) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        EXPECT_TRUE(c == 219 || c == 176 || c == 'X') << int(c);
        s += c == 219 ? '#' : c == 176 ? '.' : 'X';
    }
    return s;
}

std::string row(int full_cells, int mark) {
    std::string s = std::string(full_cells, '#') + std::string(50 - full_cells, '.');
    if (mark >= 1 && mark <= 50) s[mark - 1] = 'X';
    return s;
}

TEST(RunTeplomer, ShareDone) {
    EXPECT_EQ(cells(500, 1000, 0, 0, 0), row(25, 0));
    EXPECT_EQ(cells(0, 1000, 0, 0, 0), row(0, 0));
    EXPECT_EQ(cells(10, 1000, 0, 0, 0), row(0, 0));   // 1 per cent: no cell yet
    EXPECT_EQ(cells(20, 1000, 0, 0, 0), row(1, 0));   // 2 per cent: the first cell
    EXPECT_EQ(cells(999, 1000, 0, 0, 0), row(49, 0)); // 99 per cent
    EXPECT_EQ(cells(1000, 1000, 0, 0, 0), row(50, 0));
}

TEST(RunTeplomer, MarkerInTheOldFile) {
    EXPECT_EQ(cells(0, 1000, 1, 500, 999), row(0, 26));
    EXPECT_EQ(cells(0, 1000, 1, 0, 0), row(0, 1)); // an open old file of size 0
    EXPECT_EQ(cells(0, 1000, 1, 999, 999), row(0, 50));
    EXPECT_EQ(cells(0, 1000, 1, 5000, 999), row(0, 0));  // past the end: no cell marked
    EXPECT_EQ(cells(1000, 1000, 1, 0, 100), row(50, 1)); // the marker beats a full cell
    EXPECT_EQ(cells(600, 1000, 1, 500, 999), row(30, 26));
}

TEST(RunTeplomer, EmptyNewFileShowsComplete) {
    EXPECT_EQ(cells(0, 0, 0, 0, 0), row(50, 0));
    EXPECT_EQ(cells(0, 0, 1, 0, 10), row(50, 1));
}

TEST(RunTeplomer, TwoGibFilesNeedNoOverflow) {
    const int64_t big = 2147483647; // the largest size a FileInfo holds
    EXPECT_EQ(cells(big / 2 + 1, big, 0, 0, 0), row(25, 0));
    EXPECT_EQ(cells(big, big, 0, 0, 0), row(50, 0));
    EXPECT_EQ(cells(big + 65535, big, 0, 0, 0), row(50, 0)); // newpt plus a full ofs1
    EXPECT_EQ(cells(1, 1, 1, big / 2 + 1, big), row(50, 26));
    EXPECT_EQ(cells(1, 1, 1, big, big), row(50, 50));
}

// On a pseudo-terminal the line's cells arrive as UTF-8; the redirected standard output
// never sees them.
TEST(RunTeplomer, LineReachesTheTerminalAndNotRedirectedStdout) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
    tu::Pair p({}, {{"big.bin", tu::random_bytes(7, 300000)}});
    std::string cmd = std::string(KAVLOR_BIN) + " c -o" + p.old + " -n" + p.nov + " -d" + p.dif +
                      " -l" + p.log + " > " + p.t / "out.txt";
    std::string script =
        "script -qfc '" + cmd + "' " + p.t / "tty.txt" + " < /dev/null > /dev/null";
    ASSERT_EQ(std::system(script.c_str()), 0);
    // An entry is what draws the line: without one the test would see nothing to check.
    ASSERT_GT(tu::read_file(p.dif).size(), 2u) << "mode C wrote no entry";
    std::string tty = tu::read_text(p.t / "tty.txt");
    std::string out = tu::read_text(p.t / "out.txt");
    EXPECT_NE(tty.find("\r\xE2\x96"), std::string::npos);
    EXPECT_EQ(out.find("\xE2\x96"), std::string::npos);
    EXPECT_EQ(out.find('\r'), std::string::npos);
    EXPECT_NE(out.find("big.bin"), std::string::npos) << out;
}

} // namespace
