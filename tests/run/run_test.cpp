// The run driver: command line, usage text, log, start and end lines, exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "run_common.h"
#include "testutil.h"

using rt::BANNER;
using rt::USAGE;

namespace {

const std::string START_RE = "-------\nStart KAVLOR v1\\.2 dna [0-9]{1,2}\\.[0-9]{1,2}\\.[0-9]{4} "
                             "o [0-9]{1,2}:[0-9]{2}:[0-9]{2}\n";
const std::string END_RE = "[ 0-9][0-9]:[0-9]{2}:[0-9]{2}  Normalne ukoncenie, kod = 0, "
                           "spotrebovany cas [0-9]+:[0-9]{2}\n";
// An empty NEW tree: no data; the difference file may hold its 2-byte signature.
const std::string STATS_EMPTY = "Nove data:            0 byte v 0 suboroch\n"
                                "Stare data:           0 byte\n"
                                "Rozdiely:  [ 0-9]{12} byte\n";
const std::string MODE_LINES = "([^-\n][^\n]*\n)*";

// "C:\tmp\kavlor-test-x\" for the native directory "/tmp/kavlor-test-x".
std::string dos_dir(const std::string &native) {
    std::string s = "C:" + native + "/";
    for (auto &c : s)
        if (c == '/') c = '\\';
    return s;
}

std::string quote_re(const std::string &s) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(s, special, R"(\$&)");
}

// Every bad command line: the usage text alone, exit 255, no log anywhere.
TEST(RunCommandLine, BadCommandLinesGetTheUsageTextAndExit255) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"c"},
        {"c", "-oa", "-nb"},                   // three arguments after the program name
        {"c", "-oa", "-nb", "xd"},             // no "-" or "/" in front
        {"c", "-oa", "-nb", "-xd"},            // unknown letter
        {"c", "-oa", "-nb", "-"},              // "-" alone
        {"c", "-oa", "-nb", "-cx"},            // C is a mode, not an option
        {"c", "-o", "\\old", "-nb", "-dd"},    // a blank after the letter
        {"c", "-oa", "-nb", "-dd", "-l", "x"}, // the last argument spoils it
        {"c", "-o" + std::string(255, 'a'), "-nb", "-dd"},
        {"c", "-oa", "-nb", "-d" + std::string(300, 'x')},
        {"c", "-oa", "-nb", "-dd", "-l" + std::string(255, 'l')},
    };
    for (const auto &args : cases) {
        tu::TempDir cwd;
        tu::RunResult r = tu::run_kavlor(args, cwd.path);
        std::string shown;
        for (const auto &a : args) shown += a.substr(0, 20) + " ";
        EXPECT_EQ(r.status, 255) << shown;
        EXPECT_EQ(r.out, BANNER + USAGE) << shown;
        EXPECT_FALSE(tu::exists(cwd / "KAVLOR.LOG")) << shown;
    }
}

TEST(RunCommandLine, BadModeLetterWritesTheStartLinesButNoEndLine) {
    tu::TempDir t;
    for (const char *mode : {"x", "", "-c", "1"}) {
        std::string log = t / "k.log";
        tu::RunResult r =
            tu::run_kavlor({mode, "-o" + t.path, "-n" + t.path, "-dd.dif", "-l" + log}, t.path);
        EXPECT_EQ(r.status, 255) << mode;
        EXPECT_EQ(r.out, BANNER + USAGE) << mode;
        std::string dir = quote_re(dos_dir(t.path));
        std::regex want(START_RE + "Povodny adresar:  " + dir + "\nNovy adresar:     " + dir +
                        "\nRozdielovy subor: d\\.dif\n");
        EXPECT_TRUE(std::regex_match(tu::read_text(log), want)) << tu::read_text(log);
        std::remove(log.c_str());
    }
}

TEST(RunCommandLine, LongestValuesAreTaken) {
    tu::TempDir t;
    std::string name(254, 'd');
    rt::Beh r = rt::beh({"x", "-o" + t.path, "-n" + t.path, "-d" + name, "-l"});
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(std::string(mena.difn), name);
}

struct OptionCase {
    const char *arg;
    uint16_t *setting;
    uint16_t want;
};

TEST(RunOptions, NumbersFollowTheModuloAndRangeRules) {
    const OptionCase cases[] = {
        {"-B48k", &nast.VELBUF, 49152},
        {"-B70000", &nast.VELBUF, 4464},
        {"-B65520", &nast.VELBUF, 65520},
        {"-B65521", &nast.VELBUF, 49152},
        {"-B4095", &nast.VELBUF, 49152},
        {"-B4096", &nast.VELBUF, 4096},
        {"-B-4096", &nast.VELBUF, 61440},
        {"-B \t+5000x", &nast.VELBUF, 5000},
        {"-Bk", &nast.VELBUF, 49152},
        {"-B", &nast.VELBUF, 49152},
        {"-B131072004096", &nast.VELBUF, 4096},
        {"-P4", &nast.VELPRE, 10},
        {"-P5", &nast.VELPRE, 5},
        {"-P16383", &nast.VELPRE, 16383},
        {"-P16384", &nast.VELPRE, 10},
        {"-P-1", &nast.VELPRE, 10},
        {"/p77", &nast.VELPRE, 77},
        {"-V4", &nast.VELVRA, 4},
        {"-V3", &nast.VELVRA, 30},
        {"-v16383", &nast.VELVRA, 16383},
        {"-V16384", &nast.VELVRA, 30},
        {"-V- 5", &nast.VELVRA, 30},
    };
    tu::TempDir t;
    for (const auto &c : cases) {
        rt::Beh r = rt::beh({"x", "-o" + t.path, "-n" + t.path, "-dd", "-l", c.arg});
        EXPECT_EQ(r.rc, -1) << c.arg;
        EXPECT_EQ(*c.setting, c.want) << c.arg;
    }
}

TEST(RunOptions, LaterOptionOverridesAndLettersIgnoreCase) {
    tu::TempDir t;
    rt::Beh r = rt::beh({"x", "-o" + t.path, "/N" + t.path, "-dfirst", "-B5000", "/b6000",
                         "-Dsecond", "-L", "-fx"});
    EXPECT_EQ(nast.VELBUF, 6000);
    EXPECT_EQ(std::string(mena.difn), "second");
    EXPECT_EQ(nast.full, 1);
    r = rt::beh({"x", "-o" + t.path, "-n" + t.path, "-dd", "-l", "/f"});
    EXPECT_EQ(nast.full, 1);
    r = rt::beh({"x", "-o" + t.path, "-n" + t.path, "-dd", "-l"});
    EXPECT_EQ(nast.full, 0);
}

// The driver puts everything back, so a second run in one process starts clean.
TEST(RunOptions, EachRunStartsFromTheInitialValues) {
    tu::TempDir t;
    rt::beh({"x", "-o" + t.path, "-n" + t.path, "-dd", "-l", "-B5000", "-P99", "-V99", "-f"});
    EXPECT_EQ(beh.errlvl, -1);
    std::string log = t / "k.log";
    rt::Beh r = rt::beh({"c", "-o" + t.path, "-n" + t.path, "-d" + t.path + "/o.dif", "-l" + log});
    EXPECT_EQ(nast.VELBUF, 49152);
    EXPECT_EQ(nast.VELPRE, 10);
    EXPECT_EQ(nast.VELVRA, 30);
    EXPECT_EQ(nast.full, 0);
    EXPECT_EQ(beh.pro, stdout);
    EXPECT_EQ(pol.bf1, nullptr);
    r = rt::beh({"c", "-o", "-n"});
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(std::string(mena.logn), "KAVLOR.LOG");
    EXPECT_EQ(mena.sadr[0], 0);
}

TEST(RunLog, EmptyLogNameWritesTheLogToStandardOutputSilently) {
    tu::TempDir t;
    rt::Beh r = rt::beh({"x", "-o" + t.path, "-n" + t.path, "-dd", "-l"});
    std::string dir = quote_re(dos_dir(t.path));
    std::regex want(quote_re(BANNER) + START_RE + "Povodny adresar:  " + dir +
                    "\nNovy adresar:     " + dir + "\nRozdielovy subor: d\n" + quote_re(USAGE));
    EXPECT_TRUE(std::regex_match(r.out, want)) << r.out;
}

TEST(RunLog, UnopenableLogFallsBackToStandardOutputWithAMessage) {
    tu::TempDir t;
    rt::Beh r =
        rt::beh({"x", "-o" + t.path, "-n" + t.path, "-dd", "-l" + t.path + "/no/such/k.log"});
    const std::string msg = "\nNeda sa otvorit subor s protokolom, pojde na STDOUT\n";
    ASSERT_EQ(r.out.compare(0, BANNER.size() + msg.size(), BANNER + msg), 0) << r.out;
    EXPECT_NE(r.out.find("-------\nStart KAVLOR v1.2 dna "), std::string::npos);
}

TEST(RunLog, LogIsAppendedAndEndsWithTheEndLineAndStatistics) {
    tu::TempDir t;
    tu::make_dirs(t / "old");
    tu::make_dirs(t / "new");
    std::string log = t / "k.log";
    tu::write_text(log, "earlier\n");
    for (const char *mode : {"c", "C", "Create"}) {
        rt::Beh r = rt::beh({mode, "-o" + t.path + "/old", "-n" + t.path + "/new",
                             "-d" + t.path + "/d.dif", "-l" + log});
        EXPECT_EQ(r.rc, 0) << mode;
        EXPECT_EQ(r.out, BANNER) << mode;
    }
    std::string block = START_RE + "Povodny adresar:  " + quote_re(dos_dir(t / "old")) +
                        "\nNovy adresar:     " + quote_re(dos_dir(t / "new")) +
                        "\nRozdielovy subor: " + quote_re(t / "d.dif") + "\n" + MODE_LINES +
                        END_RE + STATS_EMPTY;
    std::regex want("earlier\n(" + block + "){3}");
    EXPECT_TRUE(std::regex_match(tu::read_text(log), want)) << tu::read_text(log);
}

TEST(RunLog, ModeULetterSelectsTheUpdateDriver) {
    tu::TempDir t;
    tu::write_text(t / "d.dif", "DF");
    for (const char *mode : {"u", "Update"}) {
        rt::Beh r =
            rt::beh({mode, "-o" + t.path, "-n" + t.path + "/new", "-d" + t.path + "/d.dif", "-l"});
        EXPECT_EQ(r.rc, 0) << r.out;
        EXPECT_TRUE(std::regex_search(r.out, std::regex(END_RE))) << r.out;
    }
}

TEST(RunPaths, BadPathGetsAMessageAndNoLog) {
    tu::TempDir t;
    const std::pair<std::string, std::string> cases[] = {
        {"-oq:x", "q:x"},
        {"-o:x", ":x"},
        {"-oq:\x1b[31mred", "q:?[31mred"},
        {"-o" + std::string(250, 'a'), std::string(250, 'a')},
    };
    for (const auto &c : cases) {
        tu::RunResult r = tu::run_kavlor({"c", c.first, "-n", "-dd"}, t.path);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, BANNER + "!!! Chybna cesta '" + c.second + "'\n");
        EXPECT_FALSE(tu::exists(t / "KAVLOR.LOG"));
    }
    tu::RunResult r = tu::run_kavlor({"c", "-o", "-nq:y", "-dd"}, t.path);
    EXPECT_EQ(r.out, BANNER + "!!! Chybna cesta 'q:y'\n");
}

TEST(RunPaths, SlashesTypedByUsersBecomeBackslashesInTheLog) {
    tu::TempDir t;
    rt::Beh r = rt::beh({"x", "-o/tmp/x/old", "-n/tmp//y/", "-d/tmp/d.dif", "-l"});
    EXPECT_NE(r.out.find("Povodny adresar:  C:\\tmp\\x\\old\\\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Novy adresar:     C:\\tmp\\\\y\\\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Rozdielovy subor: /tmp/d.dif\n"), std::string::npos) << r.out;
}

TEST(RunEndLine, ElapsedTimeTruncatesTowardZero) {
    const struct {
        int64_t elapsed;
        const char *shown;
    } cases[] = {{0, "0:00"},  {59, "0:59"},   {125, "2:05"},
                 {-5, "0:-5"}, {-65, "-1:-5"}, {3600, "60:00"}};
    for (const auto &c : cases) {
        int min, sec;
        spotreba(c.elapsed, &min, &sec);
        char buf[32];
        snprintf(buf, sizeof buf, "%d:%02d", min, sec);
        EXPECT_STREQ(buf, c.shown) << c.elapsed;
    }
}

TEST(RunReport, HlasWritesTheTextUnchangedToStdoutAndTheLog) {
    tu::TempDir t;
    beh.pro = fopen((t / "p.log").c_str(), "w");
    testing::internal::CaptureStdout();
    hlas("!!! 100% %s %d\n");
    zapis("log only\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "!!! 100% %s %d\n");
    fclose(beh.pro);
    beh.pro = stdout;
    EXPECT_EQ(tu::read_text(t / "p.log"), "!!! 100% %s %d\nlog only\n");

    testing::internal::CaptureStdout();
    hlas("twice\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "twice\ntwice\n");
}

TEST(RunReport, TlacitelneReplacesControlCharacters) {
    char buf[16];
    tlacitelne(buf, sizeof buf, "a\x01\x1b[1m\x7f\t\n\xc3\xa1z");
    EXPECT_STREQ(buf, "a??[1m???\xc3\xa1z");
    tlacitelne(buf, 4, "abcdef");
    EXPECT_STREQ(buf, "abc");
    tlacitelne(buf, 1, "abc");
    EXPECT_STREQ(buf, "");
}

} // namespace

namespace {

TEST(RunEndLine, ErrorOfTheModeShowsInTheEndLineAndTheExitStatus) {
    tu::TempDir t;
    std::string log = t / "k.log";
    tu::RunResult r = tu::run_kavlor(
        {"u", "-o" + t.path, "-n" + t.path + "/new", "-d" + t.path + "/none.dif", "-l" + log},
        t.path);
    EXPECT_EQ(r.status, 6);
    std::regex end("[ 0-9][0-9]:[0-9]{2}:[0-9]{2}  Ukoncenie s chybou !!! Kod = 6, "
                   "spotrebovany cas [0-9]+:[0-9]{2}\n" +
                   STATS_EMPTY + "$");
    EXPECT_TRUE(std::regex_search(tu::read_text(log), end)) << tu::read_text(log);
}

TEST(RunEndLine, StatisticsOfTheModeArePrinted) {
    tu::TempDir t;
    tu::write_text(t / "old/A.TXT", "HELLO, old world");
    tu::write_text(t / "new/A.TXT", "HELLO, new world");
    tu::write_text(t / "new/B.TXT", "0123456789");
    std::string log = t / "k.log";
    rt::Beh r = rt::beh({"c", "-o" + t.path + "/old", "-n" + t.path + "/new",
                         "-d" + t.path + "/d.dif", "-l" + log});
    ASSERT_EQ(r.rc, 0) << r.out;
    size_t dif = tu::read_file(t / "d.dif").size();
    char want[200];
    snprintf(want, sizeof want,
             "Nove data: %12d byte v 2 suboroch\nStare data:%12d byte\nRozdiely:  %12zu byte\n", 26,
             16, dif);
    std::string text = tu::read_text(log);
    ASSERT_GE(text.size(), strlen(want));
    EXPECT_EQ(text.substr(text.size() - strlen(want)), want);
}

} // namespace

namespace {

// Three -f make the count: both roots are the working directory, the difference file
// name stays empty (mode C then cannot create it), and the log is KAVLOR.LOG there.
TEST(RunLog, DefaultsWhenOnlyFlagsAreGiven) {
    tu::TempDir t;
    tu::RunResult r = tu::run_kavlor({"C", "-f", "-f", "-f"}, t.path);
    EXPECT_EQ(r.status, 2);
    std::string dir = quote_re(dos_dir(t.path));
    std::regex want(START_RE + "Povodny adresar:  " + dir + "\nNovy adresar:     " + dir +
                    "\nRozdielovy subor: \n" + MODE_LINES +
                    "[ 0-9][0-9]:[0-9]{2}:[0-9]{2}  Ukoncenie s chybou !!! Kod = 2, .*\n" +
                    MODE_LINES);
    std::string log = tu::read_text(t / "KAVLOR.LOG");
    EXPECT_TRUE(std::regex_match(log, want)) << log;
    EXPECT_NE(log.find("!!! Chyba vytvorenia rozdieloveho suboru ''\n"), std::string::npos);
}

} // namespace
