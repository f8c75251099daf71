// The run driver: command line, usage text, log, start and end lines, exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Moves on by one character after a hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
size_t count(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
    return n;
}

// Day, month and hour may have one digit, minutes and seconds must have two. The leading dashes
// are what MODE_LINES relies on to stop before the next run's block.
const std::string START_RE = "-------\nStart KAVLOR v1\\.2 dna [0-9]{1,2}\\.[0-9]{1,2}\\.[0-9]{4} "
                             "o [0-9]{1,2}:[0-9]{2}:[0-9]{2}\n";
const std::string END_RE = "[ 0-9][0-9]:[0-9]{2}:[0-9]{2}  Normalne ukoncenie, kod = 0, "
                           "spotrebovany cas [0-9]+:[0-9]{2}\n";
// An empty NEW tree: no data; the difference file may hold its 2-byte signature.
const std::string STATS_EMPTY = "Nove data:            0 byte v 0 suboroch\n"
                                "Stare data:           0 byte\n"
                                "Rozdiely:  [ 0-9]{12} byte\n";
// Any number of whole lines, none empty and none starting with "-". It can therefore stretch over
// whatever a mode reports but cannot run into the "-------" that opens the next run in the same
// log.
const std::string MODE_LINES = "([^-\n][^\n]*\n)*";

// "C:\tmp\kavlor-test-x\" for the native directory "/tmp/kavlor-test-x".
std::string dos_dir(const std::string &native) {
    // The closing "/" is added before the replacement, so it becomes the trailing backslash that
    // the log shows after a directory.
    std::string s = "C:" + native + "/";
    for (auto &c : s)
        if (c == '/') c = '\\';
    return s;
}

// Puts a backslash before each character with a meaning in a regular expression; in the
// replacement, $& stands for the matched character. Paths need this most, since an unquoted "\t"
// in C:\tmp would match a tab.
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
        // A new directory for each case, so a KAVLOR.LOG found there can only come from this
        // command line.
        tu::TempDir cwd;
        tu::RunResult r = tu::run_kavlor(args, cwd.path);
        std::string shown;
        // The oversized values are cut to 20 characters to keep a failure message readable.
        for (const auto &a : args) shown += a.substr(0, 20) + " ";
        EXPECT_EQ(r.status, 255) << shown;
        EXPECT_EQ(r.out, BANNER + USAGE) << shown;
        EXPECT_FALSE(tu::exists(cwd / "KAVLOR.LOG")) << shown;
    }
}

// The mode letter is judged only after the options are read and the log is open, which is why the
// start lines are there although the usage text follows. An empty mode and "-c" are as wrong as an
// unknown letter.
TEST(RunCommandLine, BadModeLetterWritesTheStartLinesButNoEndLine) {
    tu::TempDir t;
    for (const char *mode : {"x", "", "-c", "1"}) {
        std::string log = t / "k.log";
        tu::RunResult r =
            tu::run_kavlor({mode, "-o" + t.path, "-n" + t.path, "-dd.dif", "-l" + log}, t.path);
        EXPECT_EQ(r.status, 255) << mode;
        EXPECT_EQ(r.out, BANNER + USAGE) << mode;
        std::string dir = quote_re(dos_dir(t.path));
        // regex_match has to consume the whole log, so an end line after the file name would fail
        // the test.
        std::regex want(START_RE + "Povodny adresar:  " + dir + "\nNovy adresar:     " + dir +
                        "\nRozdielovy subor: d\\.dif\n");
        EXPECT_TRUE(std::regex_match(tu::read_text(log), want)) << tu::read_text(log);
        // Runs append to the log; without this the second mode would find two start blocks and the
        // match would fail.
        std::remove(log.c_str());
    }
}

TEST(RunCommandLine, LongestValuesAreTaken) {
    tu::TempDir t;
    // 254 characters is the longest value taken; the bad command lines above show 255 being
    // refused.
    std::string name(254, 'd');
    // Mode "x" stops the run with -1 once the options are stored, so mena can be inspected without
    // any mode having worked on files. The bare -l keeps the log on standard output, so no log
    // file appears either.
    rt::Beh r = rt::beh({"x", "-o" + t.path, "-n" + t.path, "-d" + name, "-l"});
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(std::string(mena.difn), name);
}

// `setting` points into the global nast, so one loop can check three different fields after each
// run.
struct OptionCase {
    const char *arg;
    uint16_t *setting;
    uint16_t want;
};

TEST(RunOptions, NumbersFollowTheModuloAndRangeRules) {
    // Numbers are reduced modulo 65536 first and checked against the range afterwards; a result
    // outside it gives the default. 70000 becomes 4464, which is in range and stays. -4096 becomes
    // 61440, and 131072004096 is 2000000 * 65536 + 4096, so 4096 is left. -P-1 becomes 65535,
    // above the limit of 16383, so 10 is used. The accepted ranges are 4096 to 65520 for B, 5 to
    // 16383 for P and 4 to 16383 for V.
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
        // No value carries over from the case before, because each run resets the settings first;
        // a default seen here was set by this run.
        rt::Beh r = rt::beh({"x", "-o" + t.path, "-n" + t.path, "-dd", "-l", c.arg});
        EXPECT_EQ(r.rc, -1) << c.arg;
        EXPECT_EQ(*c.setting, c.want) << c.arg;
    }
}

TEST(RunOptions, LaterOptionOverridesAndLettersIgnoreCase) {
    tu::TempDir t;
    // Mixes "-" with "/" and both letter cases. B and D are given twice and the later one counts,
    // while the text after -f is ignored.
    rt::Beh r = rt::beh({"x", "-o" + t.path, "/N" + t.path, "-dfirst", "-B5000", "/b6000",
                         "-Dsecond", "-L", "-fx"});
    EXPECT_EQ(nast.VELBUF, 6000);
    EXPECT_EQ(std::string(mena.difn), "second");
    EXPECT_EQ(nast.full, 1);
    r = rt::beh({"x", "-o" + t.path, "-n" + t.path, "-dd", "-l", "/f"});
    EXPECT_EQ(nast.full, 1);
    // The same command line without -f has to bring the flag back to 0 after two runs that set it.
    r = rt::beh({"x", "-o" + t.path, "-n" + t.path, "-dd", "-l"});
    EXPECT_EQ(nast.full, 0);
}

// The driver puts everything back, so a second run in one process starts clean.
TEST(RunOptions, EachRunStartsFromTheInitialValues) {
    tu::TempDir t;
    rt::beh({"x", "-o" + t.path, "-n" + t.path, "-dd", "-l", "-B5000", "-P99", "-V99", "-f"});
    EXPECT_EQ(beh.errlvl, -1);
    std::string log = t / "k.log";
    // This run gives none of -B, -P, -V and -f, so the values checked below can only be the
    // initial ones. Being a complete mode C run with a log file, it also shows that beh.pro
    // returns to stdout and pol.bf1 to null at the end.
    rt::Beh r = rt::beh({"c", "-o" + t.path, "-n" + t.path, "-d" + t.path + "/o.dif", "-l" + log});
    EXPECT_EQ(nast.VELBUF, 49152);
    EXPECT_EQ(nast.VELPRE, 10);
    EXPECT_EQ(nast.VELVRA, 30);
    EXPECT_EQ(nast.full, 0);
    EXPECT_EQ(beh.pro, stdout);
    EXPECT_EQ(pol.bf1, nullptr);
    // Too few arguments, so the run is refused. The names are still reset: the log name of the run
    // before gives way to the default, and sadr is empty.
    r = rt::beh({"c", "-o", "-n"});
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(std::string(mena.logn), "KAVLOR.LOG");
    EXPECT_EQ(mena.sadr[0], 0);
}

TEST(RunLog, EmptyLogNameWritesTheLogToStandardOutputSilently) {
    tu::TempDir t;
    rt::Beh r = rt::beh({"x", "-o" + t.path, "-n" + t.path, "-dd", "-l"});
    std::string dir = quote_re(dos_dir(t.path));
    // The pattern covers the whole output in order, from banner through start lines to usage text,
    // which leaves no room for a message about the log.
    std::regex want(quote_re(BANNER) + START_RE + "Povodny adresar:  " + dir +
                    "\nNovy adresar:     " + dir + "\nRozdielovy subor: d\n" + quote_re(USAGE));
    EXPECT_TRUE(std::regex_match(r.out, want)) << r.out;
}

TEST(RunLog, UnopenableLogFallsBackToStandardOutputWithAMessage) {
    tu::TempDir t;
    rt::Beh r =
        rt::beh({"x", "-o" + t.path, "-n" + t.path, "-dd", "-l" + t.path + "/no/such/k.log"});
    const std::string msg = "\nNeda sa otvorit subor s protokolom, pojde na STDOUT\n";
    // The message must follow the banner directly, ahead of the first log line. compare also copes
    // with output shorter than the prefix; it then simply reports a difference.
    ASSERT_EQ(r.out.compare(0, BANNER.size() + msg.size(), BANNER + msg), 0) << r.out;
    EXPECT_NE(r.out.find("-------\nStart KAVLOR v1.2 dna "), std::string::npos);
}

TEST(RunLog, LogIsAppendedAndEndsWithTheEndLineAndStatistics) {
    tu::TempDir t;
    tu::make_dirs(t / "old");
    tu::make_dirs(t / "new");
    std::string log = t / "k.log";
    tu::write_text(log, "earlier\n");
    // Only the first letter of the mode counts, in either case, so "Create" works like "c".
    for (const char *mode : {"c", "C", "Create"}) {
        rt::Beh r = rt::beh({mode, "-o" + t.path + "/old", "-n" + t.path + "/new",
                             "-d" + t.path + "/d.dif", "-l" + log});
        EXPECT_EQ(r.rc, 0) << mode;
        // With the log in a file and both trees empty, the console gets nothing beyond the banner.
        EXPECT_EQ(r.out, BANNER) << mode;
    }
    std::string block = START_RE + "Povodny adresar:  " + quote_re(dos_dir(t / "old")) +
                        "\nNovy adresar:     " + quote_re(dos_dir(t / "new")) +
                        "\nRozdielovy subor: " + quote_re(t / "d.dif") + "\n" + MODE_LINES +
                        END_RE + STATS_EMPTY;
    // The old text must still come first, followed by exactly three complete blocks; a run that
    // truncated the log would lose both.
    std::regex want("earlier\n(" + block + "){3}");
    EXPECT_TRUE(std::regex_match(tu::read_text(log), want)) << tu::read_text(log);
}

TEST(RunLog, ModeULetterSelectsTheUpdateDriver) {
    tu::TempDir t;
    // The signature alone makes a valid difference file without entries, so the update has nothing
    // to do and ends with code 0.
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
    // The message repeats the path as typed, except that a control character such as ESC is shown
    // as "?". The 250 letters pass as an option value but no longer fit once the drive, the
    // current directory and the closing backslash are added.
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
    // An empty -o stands for the working directory and is accepted, so the complaint here has to
    // come from the check of -n.
    tu::RunResult r = tu::run_kavlor({"c", "-o", "-nq:y", "-dd"}, t.path);
    EXPECT_EQ(r.out, BANNER + "!!! Chybna cesta 'q:y'\n");
}

TEST(RunPaths, SlashesTypedByUsersBecomeBackslashesInTheLog) {
    tu::TempDir t;
    rt::Beh r = rt::beh({"x", "-o/tmp/x/old", "-n/tmp//y/", "-d/tmp/d.dif", "-l"});
    // Directories get a drive, backslashes and one closing separator, while the doubled slash
    // inside "/tmp//y/" stays doubled. The difference file's name is logged as typed. Mode "x"
    // means that none of these paths has to exist.
    EXPECT_NE(r.out.find("Povodny adresar:  C:\\tmp\\x\\old\\\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Novy adresar:     C:\\tmp\\\\y\\\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Rozdielovy subor: /tmp/d.dif\n"), std::string::npos) << r.out;
}

TEST(RunEndLine, ElapsedTimeTruncatesTowardZero) {
    // Quotient and remainder both take the sign of the dividend: -65 gives -1 and -5, printed as
    // "-1:-5", and -5 gives 0 and -5. Hours are not split off, so 3600 seconds show as "60:00".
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
    // Sets the log stream by hand, since no run is active to open one.
    beh.pro = fopen((t / "p.log").c_str(), "w");
    testing::internal::CaptureStdout();
    // The per cent signs must come out as they are; text handed on as a printf format would go
    // looking for arguments that do not exist.
    hlas("!!! 100% %s %d\n");
    zapis("log only\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "!!! 100% %s %d\n");
    fclose(beh.pro);
    // beh is shared by all tests in the process, so it must not keep pointing to the closed file.
    // It also sets up the second half, where log and console are the same stream and the text
    // appears twice.
    beh.pro = stdout;
    EXPECT_EQ(tu::read_text(t / "p.log"), "!!! 100% %s %d\nlog only\n");

    testing::internal::CaptureStdout();
    hlas("twice\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "twice\ntwice\n");
}

TEST(RunReport, TlacitelneReplacesControlCharacters) {
    char buf[16];
    // Tab and newline count as control characters too, so a name cannot break a log line; the two
    // bytes of the accented letter pass unchanged.
    tlacitelne(buf, sizeof buf, "a\x01\x1b[1m\x7f\t\n\xc3\xa1z");
    EXPECT_STREQ(buf, "a??[1m???\xc3\xa1z");
    // The size includes the terminating zero: 4 leaves room for three characters, and 1 for none.
    tlacitelne(buf, 4, "abcdef");
    EXPECT_STREQ(buf, "abc");
    tlacitelne(buf, 1, "abc");
    EXPECT_STREQ(buf, "");
}

// The 8-bit controls: as UTF-8 code points and as bytes of no valid sequence. Every
// other byte stays, valid UTF-8 whole.
TEST(RunReport, TlacitelneShowsC1ControlsAsQuestionMarks) {
    // A valid sequence is judged by its code point, other bytes one at a time, with 0x80 to 0x9F
    // turned into "?". So 0x9B stays after 0xC3, where the two form a letter, but not after 0xE2,
    // which needs two more bytes. The overlong form and the surrogate are invalid and go byte by
    // byte: 0xE0, 0xED and 0xA0 stay, while 0x82, 0x9B and 0x80 do not.
    struct Case {
        const char *what, *in, *out;
    } cases[] = {
        {"8-bit CSI byte", "a\x9b[2Jb", "a?[2Jb"},
        {"U+009B CSI in UTF-8", "a\xc2\x9b[2Jb", "a?[2Jb"},
        {"U+009D OSC in UTF-8",
         "\xc2\x9d"
         "0;x\x07",
         "?0;x?"},
        {"U+0080 and U+009F, the ends", "\xc2\x80\xc2\x9f", "??"},
        {"U+00A0 and U+00E1 stay", "\xc2\xa0\xc3\xa1", "\xc2\xa0\xc3\xa1"},
        {"Slovak letters stay", "\xc5\x91\xc4\x8d\xc5\xa5\xc3\xb4",
         "\xc5\x91\xc4\x8d\xc5\xa5\xc3\xb4"},
        {"three and four bytes stay", "\xe2\x82\xac\xf0\x9f\x98\x80",
         "\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"a C1 byte after a lead byte", "\xc3\x9b", "\xc3\x9b"},
        {"a lone lead byte before a C1 byte", "\xe2\x9b", "\xe2?"},
        {"an overlong form of CSI", "\xe0\x82\x9b", "\xe0??"},
        {"Latin-1 bytes from 0xA0 stay", "caf\xe9 \xa0", "caf\xe9 \xa0"},
        {"a stray continuation byte", "x\x85y", "x?y"},
        {"a surrogate's bytes", "\xed\xa0\x80", "\xed\xa0?"},
    };
    for (const Case &c : cases) {
        char buf[64];
        tlacitelne(buf, sizeof buf, c.in);
        EXPECT_STREQ(buf, c.out) << c.what;
    }
    // Three bytes fit beside the zero, but the last letter needs two and only one is left after
    // "ab", so it is dropped whole.
    char buf[4];
    tlacitelne(buf, sizeof buf, "ab\xc5\x91"); // no half a character at the cut
    EXPECT_STREQ(buf, "ab");
}

// The log's place: only a regular file or a character device is taken, and opening it
// never waits. A FIFO, with or without a reader, and a directory are refused; the log
// then goes to standard output, as for a file that cannot be opened.
TEST(RunLog, OnlyARegularFileOrACharacterDeviceIsTaken) {
    struct Case {
        const char *what;
        bool reader;
        bool taken;
    } cases[] = {{"a FIFO with a reader", true, false},
                 {"a FIFO without a reader", false, false},
                 {"a directory", false, false},
                 {"/dev/null", false, true},
                 {"a regular file", false, true}};
    for (const Case &c : cases) {
        // One file in the new tree gives the run something to record, so status 0 means that real
        // work was finished despite the refused log.
        tu::Pair p({}, {{"a.txt", tu::Bytes(100, 'a')}});
        std::string log = p.t / "log";
        int fd = -1;
        std::string what = c.what;
        if (what.rfind("a FIFO", 0) == 0) {
            ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
            // O_NONBLOCK lets the reading end open at once although nobody writes yet; a plain
            // open would hang the test here.
            if (c.reader) fd = open(log.c_str(), O_RDONLY | O_NONBLOCK);
        } else if (what == "a directory") {
            tu::make_dirs(log);
        } else if (what == "/dev/null") {
            log = "/dev/null";
        }
        tu::RunResult r =
            tu::run_kavlor({"c", "-o" + p.old, "-n" + p.nov, "-d" + p.dif, "-l" + log}, p.t.path);
        std::string refused = "\nNeda sa otvorit subor s protokolom, pojde na STDOUT\n";
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(r.out.find(refused) != std::string::npos, !c.taken) << what << "\n" << r.out;
        // The start line shows up on standard output only if the log went there, which confirms
        // the fallback separately from the message.
        EXPECT_EQ(r.out.find("Start KAVLOR") != std::string::npos, !c.taken) << what;
        if (fd >= 0) {
            char b[16];
            // read gives 0 when no writer has the FIFO open and -1 when one does but has sent
            // nothing; a positive count would mean that log text arrived.
            EXPECT_LE(read(fd, b, sizeof b), 0) << "nothing reached the FIFO";
            close(fd);
        }
    }
}

// A log that takes no bytes: said once on the console; code 5 when nothing else failed,
// the other error's code when one did.
TEST(RunLog, FailedWritesToTheLogAreSaidOnceAndEndNonzero) {
    const std::string msg = "!!! Chyba zapisu do protokolu '/dev/full'\n";
    // Opening /dev/full works and every write to it fails for lack of space. With two files and
    // the full log there are many lines to lose, yet the message may appear only once.
    tu::Pair p({}, {{"a.txt", tu::Bytes(100000, 'a')}, {"b.txt", tu::Bytes(10, 'b')}});
    tu::RunResult c = tu::run_kavlor(
        {"c", "-o" + p.old, "-n" + p.nov, "-d" + p.dif, "-l/dev/full", "-f"}, p.t.path);
    EXPECT_EQ(c.status, 5) << c.out;
    EXPECT_EQ(count(c.out, msg), 1u) << c.out;
    // Spoils the signature so that mode U fails by itself with code 7, which must win over the 5
    // for the log.
    tu::write_text(p.dif, "XX");
    tu::RunResult u =
        tu::run_kavlor({"u", "-o" + p.old, "-n" + p.nov, "-d" + p.dif, "-l/dev/full"}, p.t.path);
    EXPECT_EQ(u.status, 7) << u.out;
    EXPECT_EQ(count(u.out, msg), 1u) << u.out;
    // The counterpart: /dev/null is also a device but accepts every byte, so neither the message
    // nor the code may appear.
    tu::RunResult ok =
        tu::run_kavlor({"c", "-o" + p.old, "-n" + p.nov, "-d" + p.dif, "-l/dev/null"}, p.t.path);
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_EQ(ok.out.find("protokolu"), std::string::npos) << ok.out;
}

} // namespace

namespace {

TEST(RunEndLine, ErrorOfTheModeShowsInTheEndLineAndTheExitStatus) {
    tu::TempDir t;
    std::string log = t / "k.log";
    // The difference file does not exist, so the mode fails with 6. The same number must reach
    // both the log's end line and the exit status.
    tu::RunResult r = tu::run_kavlor(
        {"u", "-o" + t.path, "-n" + t.path + "/new", "-d" + t.path + "/none.dif", "-l" + log},
        t.path);
    EXPECT_EQ(r.status, 6);
    // The statistics follow the end line even after an error, all zero here, and "$" makes them
    // the last thing in the log.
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
    // The size is taken from the finished file, so the test does not depend on how well the data
    // was packed.
    size_t dif = tu::read_file(t / "d.dif").size();
    char want[200];
    // New data is 16 + 10 = 26 bytes in two files, old data the 16 bytes of the one file in old.
    snprintf(want, sizeof want,
             "Nove data: %12d byte v 2 suboroch\nStare data:%12d byte\nRozdiely:  %12zu byte\n", 26,
             16, dif);
    std::string text = tu::read_text(log);
    // Without this check a short log would make the subtraction below wrap around, and substr
    // would throw.
    ASSERT_GE(text.size(), strlen(want));
    EXPECT_EQ(text.substr(text.size() - strlen(want)), want);
}

} // namespace

namespace {

// Three -f make the count: both roots are the working directory, the difference file
// name stays empty (mode C then cannot create it), and the log is KAVLOR.LOG there.
TEST(RunLog, DefaultsWhenOnlyFlagsAreGiven) {
    tu::TempDir t;
    // Four arguments are the least that is accepted, and repeated flags count towards that number.
    tu::RunResult r = tu::run_kavlor({"C", "-f", "-f", "-f"}, t.path);
    EXPECT_EQ(r.status, 2);
    std::string dir = quote_re(dos_dir(t.path));
    // The second MODE_LINES takes in the statistics after the end line without fixing their
    // values.
    std::regex want(START_RE + "Povodny adresar:  " + dir + "\nNovy adresar:     " + dir +
                    "\nRozdielovy subor: \n" + MODE_LINES +
                    "[ 0-9][0-9]:[0-9]{2}:[0-9]{2}  Ukoncenie s chybou !!! Kod = 2, .*\n" +
                    MODE_LINES);
    std::string log = tu::read_text(t / "KAVLOR.LOG");
    EXPECT_TRUE(std::regex_match(log, want)) << log;
    EXPECT_NE(log.find("!!! Chyba vytvorenia rozdieloveho suboru ''\n"), std::string::npos);
}

} // namespace

namespace {

// End to end: a name with an 8-bit CSI, as a byte and as UTF-8, reaches neither the
// console nor the log of either mode; a Slovak name arrives whole.
TEST(RunReport, C1ControlsInNamesNeverReachTheConsoleOrTheLog) {
    // The raw byte and the UTF-8 form are different names on disk, and the letters a and b keep
    // them apart once both are shown as "?[2J".
    tu::Pair p({}, {{"a\x9b[2J", tu::Bytes(5, 'a')},
                    {"b\xc2\x9b[2J", tu::Bytes(5, 'b')},
                    {"\xc5\x91.txt", tu::Bytes(5, 'c')}});
    tu::RunResult c = tu::run_kavlor(p.args("c"), p.t.path);
    ASSERT_EQ(c.status, 0) << c.out;
    tu::make_dirs(p.t / "out");
    // The "/" of TempDir binds tighter than "+", so the path is built first and "-n" is put in
    // front of it.
    tu::RunResult u = tu::run_kavlor(
        {"u", "-o" + p.old, "-n" + p.t / "out", "-d" + p.dif, "-l" + p.log}, p.t.path);
    ASSERT_EQ(u.status, 0) << u.out;
    for (const std::string &text : {c.out, u.out, tu::read_text(p.log)}) {
        // Searching for the single byte covers both forms, as 0x9B is also the second byte of the
        // UTF-8 one. The Slovak letter does not contain it.
        EXPECT_EQ(text.find("\x9b"), std::string::npos) << text;
        EXPECT_NE(text.find("a?[2J"), std::string::npos) << text;
        EXPECT_NE(text.find("b?[2J"), std::string::npos) << text;
        EXPECT_NE(text.find("\xc5\x91.txt"), std::string::npos) << text;
    }
    // Only the shown text is altered; the update must recreate the files under their exact byte
    // names.
    EXPECT_EQ(tu::read_tree(p.t / "out"), tu::read_tree(p.nov)) << "the files keep their names";
}

} // namespace
