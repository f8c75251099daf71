// The walk of the NEW tree: order, what is walked and what is left out, the errors and
// their codes, strange names and the limits of paths.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "create/create_common.h"

using tc::Strom;
using Bytes = tu::Bytes;
namespace fs = std::filesystem;

namespace {

// For tests that need a restricted process: {true, 0} goes with directories closed by chmod, which
// would not stop root, and {false, 100000} with writes that must fail partway.
tu::RunResult run_obmedzene(const Strom &s, const std::vector<std::string> &extra,
                            tu::RunLimits limits) {
    return tu::run_kavlor(s.args(extra), s.t.path, limits);
}

// Lets an unprivileged user walk the whole temporary directory and write in it.
void otvor_pre_vsetkych(const Strom &s) {
    // The iterator below yields what lies inside the directory but not the directory itself, so it
    // gets its mode separately. Links are passed over there because chmod would act on their
    // targets.
    chmod(s.t.path.c_str(), 0777);
    for (auto &e : fs::recursive_directory_iterator(s.t.path))
        if (e.is_directory() && !e.is_symlink()) chmod(e.path().c_str(), 0777);
}

// Keeps the order of the entries, which is the order of the walk; tests that compare just the set
// of paths sort the result first.
std::vector<std::string> cesty(const dr::Dif &d) {
    std::vector<std::string> out;
    for (const dr::Entry &e : d.entries) out.push_back(e.path);
    return out;
}

// Returns the size of `v` when `x` is missing, so a lost path would look like the last one. The
// caller therefore compares the complete set of paths before it compares positions.
size_t index(const std::vector<std::string> &v, const std::string &x) {
    return size_t(std::find(v.begin(), v.end(), x) - v.begin());
}

bool obsahuje(const std::string &hay, const std::string &needle) {
    return hay.find(needle) != std::string::npos;
}

} // namespace

TEST(CreateWalk, FilesBeforeSubdirectoriesDepthFirstDotFilesButNoLinkedDirs) {
    Strom s;
    for (const char *f :
         {"b.txt", "c.txt", ".hidden", "sub/a.txt", "sub/deep/x", "sub/deep/y", "sub2/z"})
        tu::write_text(s.nov + "/" + f, f);
    // A link to a directory is not followed, while the link to a file below is carried like a
    // plain file.
    fs::create_directory_symlink(s.nov + "/sub", s.nov + "/link");
    fs::create_symlink(s.nov + "/b.txt", s.nov + "/filelink");
    // A pipe without a writer would block a plain open for reading, so the walk has to pass it
    // over by its type.
    mkfifo((s.nov + "/fifo").c_str(), 0644);
    tu::RunResult r = s.run();
    EXPECT_EQ(r.status, 0) << r.out;
    dr::Dif d = s.parse();
    ASSERT_TRUE(d.ok) << d.error;
    std::vector<std::string> got = cesty(d);
    std::vector<std::string> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    // Sorted, because the order within one directory is up to the file system. "sub2" precedes
    // "sub\" since '2' is smaller than the backslash.
    EXPECT_EQ(sorted, (std::vector<std::string>{".hidden", "b.txt", "c.txt", "filelink", "sub2\\z",
                                                "sub\\a.txt", "sub\\deep\\x", "sub\\deep\\y"}));
    // Each directory's files come before anything below it; a subtree is finished
    // before the next subdirectory of its parent.
    for (const char *root : {".hidden", "b.txt", "c.txt", "filelink"}) {
        EXPECT_LT(index(got, root), index(got, "sub\\a.txt"));
        EXPECT_LT(index(got, root), index(got, "sub2\\z"));
    }
    EXPECT_LT(index(got, "sub\\a.txt"), index(got, "sub\\deep\\x"));
    size_t first_sub = std::min(index(got, "sub\\a.txt"), index(got, "sub2\\z"));
    bool sub_first = first_sub == index(got, "sub\\a.txt");
    // The four files of the root take places 0 to 3. If "sub" is walked first, its three files
    // take 4 to 6 and "sub2\z" is at 7; otherwise "sub2\z" is at 4. Any other place means that the
    // two subtrees were mixed.
    EXPECT_EQ(index(got, "sub2\\z"), sub_first ? 7u : 4u);
    // The console shows the full path, the log the relative one.
    EXPECT_TRUE(obsahuje(r.out, "\n" + s.shown("sub/deep/x") + "\n"));
    EXPECT_TRUE(obsahuje(s.logtext(), "  sub\\deep\\x\n"));
    EXPECT_TRUE(obsahuje(s.logtext(), " 8 suboroch\n"));
}

// A leading "." hides nothing: only "." and ".." are passed over.
TEST(CreateWalk, DotDirectoriesAreWalkedAndCarried) {
    Strom s;
    // "..a" and "..." are ordinary names that merely begin like the two special ones, so a test of
    // the first characters would lose them. Each file holds its own relative path, which is what
    // the rebuilt tree is checked against.
    const std::vector<std::string> files = {".github/workflows/ci.yml", ".config/app/x",
                                            "sub/.well-known/y", "..a/b", ".../c"};
    for (const std::string &f : files) tu::write_text(s.nov + "/" + f, f);
    tu::write_text(s.old + "/.config/app/x", "an older x");
    tu::RunResult r = s.run();
    EXPECT_EQ(r.status, 0) << r.out;
    dr::Dif d = s.parse();
    ASSERT_TRUE(d.ok) << d.error;
    std::vector<std::string> got = cesty(d), want;
    for (std::string f : files) {
        std::replace(f.begin(), f.end(), '/', '\\');
        want.push_back(f);
    }
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    const dr::Entry *e = dr::find(d, ".config\\app\\x");
    ASSERT_NE(e, nullptr);
    // "an older x" has 10 characters.
    EXPECT_EQ(e->sta.size, 10) << "its old file is found too";
    tu::make_dirs(s.t / "rebuilt");
    // Goes the whole way round: mode U has to accept these paths too and create the dot
    // directories in an empty tree.
    tu::RunResult u = tu::run_kavlor(
        {"u", "-o" + s.old, "-n" + s.t / "rebuilt", "-d" + s.dif, "-l" + s.t / "ulog"}, s.t.path);
    EXPECT_EQ(u.status, 0) << u.out;
    for (const std::string &f : files) EXPECT_EQ(tu::read_text(s.t / "rebuilt/" + f), f);
}

// Mode U refuses every path with a colon, so mode C leaves such names out and says so.
TEST(CreateWalk, NamesWithAColonAreReportedAndLeftOut) {
    Strom s;
    tu::write_text(s.nov + "/logs/2024-01-01T10:00:00.log", "log");
    tu::write_text(s.nov + "/logs/plain.log", "plain");
    // The colon is in the directory's name, so the whole subtree is dropped and the message names
    // the directory instead of the file inside.
    tu::write_text(s.nov + "/c:/inside", "inside");
    tu::RunResult r = s.run();
    EXPECT_EQ(r.status, 4) << r.out;
    dr::Dif d = s.parse();
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(cesty(d), (std::vector<std::string>{"logs\\plain.log"}));
    // The shown path of the root ends in a backslash, so names can be appended to it directly.
    std::string root = s.shown("");
    EXPECT_TRUE(obsahuje(r.out, "!!! Nazov '" + root +
                                    "logs\\2024-01-01T10:00:00.log' obsahuje dvojbodku, subor "
                                    "vynechany\n"))
        << r.out;
    EXPECT_TRUE(
        obsahuje(r.out, "!!! Nazov '" + root + "c:' obsahuje dvojbodku, adresar vynechany\n"))
        << r.out;
    EXPECT_TRUE(obsahuje(s.logtext(), "obsahuje dvojbodku, subor vynechany\n"));
}

TEST(CreateWalk, OwnDifferenceFileAndLogInsideTheNewTreeAreLeftOut) {
    Strom s;
    // Both paths are moved into the tree before the run, so the program meets its own output
    // during the walk.
    s.dif = s.nov + "/out.dif";
    s.log = s.nov + "/sub/kavlor.log";
    tu::write_text(s.nov + "/a.txt", "a");
    tu::write_text(s.log, "an older log is appended to\n");
    // The link dangles until the run creates the difference file. By the time the walk reaches it,
    // it leads to the open output, which a comparison of names alone would not notice.
    fs::create_symlink(s.dif, s.nov + "/sub/alias.dif"); // the same file by another name
    tu::RunResult r = s.run();
    // Leaving out its own files is normal and does not count as an error.
    EXPECT_EQ(r.status, 0) << r.out;
    dr::Dif d = s.parse();
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(cesty(d), (std::vector<std::string>{"a.txt"}));
    EXPECT_FALSE(obsahuje(r.out, "out.dif"));
    EXPECT_TRUE(obsahuje(s.logtext(), " 1 suboroch\n"));
}

TEST(CreateWalk, StrangeNamesAreStoredAsTheyAreAndPrintedSafely) {
    Strom s;
    // Names that could be taken for printf formats or options, with outer spaces, UTF-8 letters or
    // control characters. Each file contains its own name.
    const std::vector<std::string> names = {
        " lead and trail ", "100%.txt",
        "%s%d%n",           "-n",
        "--dash",           "\xc5\xbelt\xc3\xbd k\xc3\xb4\xc5\x88",
        "tab\there",        "ctl\x01x"};
    for (const std::string &n : names) tu::write_text(s.nov + "/" + n, n);
    tu::RunResult r = s.run();
    EXPECT_EQ(r.status, 0) << r.out;
    dr::Dif d = s.parse();
    ASSERT_TRUE(d.ok) << d.error;
    std::vector<std::string> got = cesty(d), want = names;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    std::string log = s.logtext();
    for (std::string n : names) {
        SCOPED_TRACE(n);
        // The lookup uses the raw name and must come before the loop that changes `n` into its
        // printed form.
        const dr::Entry *e = dr::find(d, n);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(dr::rebuild(*e, {}), Bytes(n.begin(), n.end()));
        // Control characters are printed as '?', so "tab\there" appears as "tab?here". The cast
        // matters where char is signed: bytes of UTF-8 letters would be negative and would be
        // replaced as well.
        for (char &c : n)
            if (uint8_t(c) < 32) c = '?';
        EXPECT_TRUE(obsahuje(r.out, "\n" + s.shown(n) + "\n"));
        EXPECT_TRUE(obsahuje(log, "  " + n + "\n"));
    }
}

TEST(CreateWalk, PathLimitsNeverCutAndDeepTreesAreWalked) {
    Strom s;
    std::string n254(254, 'a'), n255(255, 'b'), d252(252, 'c'), d253(253, 'd');
    tu::write_text(s.nov + "/" + n254, "254");        // a relative path of 254: stored whole
    tu::write_text(s.nov + "/" + n255, "255");        // 255: left out
    tu::write_text(s.nov + "/" + d252 + "/f", "f");   // d252\f is 254
    tu::write_text(s.nov + "/" + d252 + "/gg", "gg"); // 255
    // 253 characters and the separator make 254, so even a name of one character would give a path
    // of 255.
    tu::write_text(s.nov + "/" + d253 + "/f", "f");   // cannot hold any file: not entered
    std::string deep;
    // 126 times "/z" is 252 characters; without the leading slash and with "/f" added, the
    // relative path has 253.
    for (int i = 0; i < 126; i++) deep += "/z";
    tu::write_text(s.nov + deep + "/f", "deep"); // 126 levels, relative path of 253
    // A backslash is legal in a name here but separates directories in the stored path, so
    // "back\slash" would be read as a file inside "back".
    tu::write_text(s.nov + "/back\\slash", "x");
    tu::write_text(s.nov + "/dir\\slash/inside", "x");
    tu::RunResult r = s.run();
    EXPECT_EQ(r.status, 4) << r.out;
    dr::Dif d = s.parse();
    ASSERT_TRUE(d.ok) << d.error;
    std::string deeprel = deep.substr(1) + "/f";
    std::replace(deeprel.begin(), deeprel.end(), '/', '\\');
    std::vector<std::string> got = cesty(d);
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = {n254, d252 + "\\f", deeprel};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(dr::rebuild(*dr::find(d, deeprel), {}), Bytes({'d', 'e', 'e', 'p'}));
    std::string root = s.shown("");
    EXPECT_TRUE(obsahuje(r.out, "!!! Cesta '" + root + n255 +
                                    "' je dlhsia ako 254 znakov, subor vynechany\n"));
    EXPECT_TRUE(obsahuje(r.out, "!!! Cesta '" + root + d252 + "\\gg" +
                                    "' je dlhsia ako 254 znakov, subor vynechany\n"));
    std::string once = "!!! Cesta '" + root + d253 + "\\' je prilis dlha, adresar vynechany\n";
    size_t at = r.out.find(once);
    EXPECT_NE(at, std::string::npos) << r.out;
    // The directory is reported a single time, although it is refused as a whole and holds a file
    // that would be too long as well.
    EXPECT_EQ(r.out.find(once, at + 1), std::string::npos);
    EXPECT_TRUE(obsahuje(r.out, "!!! Nazov '" + root +
                                    "back\\slash' obsahuje spatne lomitko, subor vynechany\n"));
    EXPECT_TRUE(obsahuje(r.out, "!!! Nazov '" + root +
                                    "dir\\slash' obsahuje spatne lomitko, adresar vynechany\n"));
    EXPECT_TRUE(obsahuje(s.logtext(), once));
}

TEST(CreateErrors, NewRootThatCannotBeEnteredGivesCode3AndTheSignatureAlone) {
    Strom s;
    // The root is not created, so the walk fails at its first step.
    s.nov = s.t / "missing";
    tu::RunResult r = s.run();
    EXPECT_EQ(r.status, 3);
    std::string msg = "!!! Adresar " + s.shown("") + " sa neda nastavit!\n";
    EXPECT_TRUE(obsahuje(r.out, msg)) << r.out;
    EXPECT_TRUE(obsahuje(s.logtext(), msg));
    // The difference file is created before the root is entered, so it remains as a valid file
    // without entries.
    EXPECT_EQ(tu::read_file(s.dif), Bytes({'D', 'F'}));
}

TEST(CreateErrors, UnopenableFileLeavesNoTraceAndIsNotCounted) {
    Strom s;
    tu::write_text(s.nov + "/good", "good");
    tu::write_text(s.old + "/dangling", "old counterpart");
    // The listing shows a dangling link but opening it fails, with code 2 for a file not found.
    // The second link has format characters in its name, which must reach the message unchanged.
    fs::create_symlink(s.t / "nowhere", s.nov + "/dangling");
    fs::create_symlink(s.t / "nowhere", s.nov + "/100%s%n");
    tu::RunResult r = s.run();
    EXPECT_EQ(r.status, 4);
    for (const char *name : {"dangling", "100%s%n"}) {
        std::string msg = "!!! Chyba 2 pri otvarani suboru '" + s.shown(name) + "'\n";
        // The name is printed before the file is opened, so the message stands directly below it,
        // on the console and in the log.
        EXPECT_TRUE(obsahuje(r.out, s.shown(name) + "\n" + msg)) << r.out;
        EXPECT_TRUE(obsahuje(s.logtext(), "  " + std::string(name) + "\n" + msg));
    }
    dr::Dif d = s.parse();
    EXPECT_EQ(cesty(d), (std::vector<std::string>{"good"}));
    EXPECT_TRUE(obsahuje(s.logtext(), tc::statistika("Nove data: ", 4) + " v 1 suboroch\n"));
    // The old counterpart of "dangling" exists, but a file that was not opened adds nothing to
    // either total.
    EXPECT_TRUE(obsahuje(s.logtext(), tc::statistika("Stare data:", 0) + "\n"));
}

TEST(CreateErrors, UnenterableSubdirectoryIsReportedAndTheWalkGoesOn) {
    Strom s;
    tu::write_text(s.nov + "/top", "top");
    tu::write_text(s.nov + "/locked/inner", "inner");
    tu::write_text(s.nov + "/open/f", "f");
    // Must come before the chmod to 0, since it would open "locked" again.
    otvor_pre_vsetkych(s);
    chmod((s.nov + "/locked").c_str(), 0);
    tu::RunResult r = run_obmedzene(s, {}, {true, 0});
    // The result reports the directory although the files around it were carried.
    EXPECT_EQ(r.status, 3) << r.out;
    std::string msg = "!!! Adresar " + s.shown("locked/") + " sa neda nastavit!\n";
    size_t at = r.out.find(msg);
    EXPECT_NE(at, std::string::npos) << r.out;
    // A second search from just behind the first hit shows that the message is not repeated.
    EXPECT_EQ(r.out.find(msg, at + 1), std::string::npos);
    dr::Dif d = s.parse();
    std::vector<std::string> got = cesty(d);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"open\\f", "top"}));
}

TEST(CreateErrors, TheLastErrorGivesTheResult) {
    Strom s;
    // One subtree ends with a directory error, the other with a file error; whichever
    // the listing gives last decides the result.
    tu::write_text(s.nov + "/p/locked/x", "x");
    tu::make_dirs(s.nov + "/q");
    fs::create_symlink(s.t / "nowhere", s.nov + "/q/dangling");
    otvor_pre_vsetkych(s);
    chmod((s.nov + "/p/locked").c_str(), 0);
    tu::RunResult r = run_obmedzene(s, {}, {true, 0});
    // The file system decides whether "p" or "q" is listed first, so the order of the two errors
    // is read from the output and the expected code follows from it: 3 if the directory error is
    // later, 4 if the file error is.
    size_t dir = r.out.find("!!! Adresar"), file = r.out.find("!!! Chyba 2");
    ASSERT_NE(dir, std::string::npos) << r.out;
    ASSERT_NE(file, std::string::npos) << r.out;
    EXPECT_EQ(r.status, dir > file ? 3 : 4);
    EXPECT_TRUE(obsahuje(s.logtext(), dir > file ? "Ukoncenie s chybou !!! Kod = 3"
                                                 : "Ukoncenie s chybou !!! Kod = 4"));
}

TEST(CreateErrors, DifferenceFileThatCannotBeCreatedStopsBeforeTheWalk) {
    Strom s;
    tu::write_text(s.nov + "/a", "a");
    // The parent directories do not exist, so the file cannot be created.
    s.dif = s.t / "no/such/dir/x.dif";
    tu::RunResult r = s.run();
    EXPECT_EQ(r.status, 2);
    std::string msg = "!!! Chyba vytvorenia rozdieloveho suboru '" + s.dif + "'\n";
    EXPECT_TRUE(obsahuje(r.out, msg)) << r.out;
    EXPECT_FALSE(obsahuje(r.out, s.shown("a")));
    std::string log = s.logtext();
    // The log is already open at this point: the message follows the line of the search parameters
    // with nothing between them.
    EXPECT_TRUE(obsahuje(log, "Param. hladania:  buf 49152, dalsi buf pri nezh. 10, nazad pri "
                              "zhode min. 30 \n" +
                                  msg));
    EXPECT_TRUE(obsahuje(log, "Kod = 2"));
}

TEST(CreateErrors, FailedWritesToTheDifferenceFileGiveCode2AndStopTheWalk) {
    Strom s;
    // Without an old file all 200000 bytes go into the difference file as data, well over the
    // limit of 100000, so a write fails while this file is being encoded.
    tu::write_file(s.nov + "/big", tu::random_bytes(5, 200000));
    tu::write_text(s.nov + "/sub/later", "later");
    tu::RunResult r = run_obmedzene(s, {}, {false, 100000});
    EXPECT_EQ(r.status, 2) << r.out;
    std::string msg = "!!! Chyba zapisu do rozdieloveho suboru '" + s.dif + "'\n";
    EXPECT_TRUE(obsahuje(r.out, msg)) << r.out;
    // The files of a directory precede its subdirectories, so "sub/later" would be printed after
    // "big" if the walk went on.
    EXPECT_FALSE(obsahuje(r.out, s.shown("sub/later")));
    EXPECT_TRUE(obsahuje(s.logtext(), msg));

    // A device that cannot take the file at all fails as well, with a message naming it.
    Strom full;
    tu::write_text(full.nov + "/a", "a");
    // This Linux device can be opened, but writes to it fail as on a full disk. The check below
    // uses just the part that the messages for creating and for writing have in common.
    full.dif = "/dev/full";
    tu::RunResult f = full.run();
    EXPECT_EQ(f.status, 2);
    EXPECT_TRUE(obsahuje(f.out, "rozdieloveho suboru '/dev/full'\n")) << f.out;
}

TEST(CreateErrors, FilesOf2GiBAreLeftOutAndOldOnesTakenAsMissing) {
    Strom s;
    // 2147483648 is one more than a signed 32-bit size can hold. The shift is done in off_t
    // because it would overflow an int.
    const off_t two = off_t(1) << 31;
    tu::write_text(s.nov + "/huge", "");
    // truncate extends the file without writing data, so the 2 GiB are a hole that takes next to
    // no disk space.
    ASSERT_EQ(truncate((s.nov + "/huge").c_str(), two), 0);
    tu::write_text(s.nov + "/small", "small");
    tu::write_text(s.old + "/small", "");
    ASSERT_EQ(truncate((s.old + "/small").c_str(), two), 0);
    tu::RunResult r = s.run();
    EXPECT_EQ(r.status, 4);
    EXPECT_TRUE(obsahuje(r.out, "!!! Subor '" + s.shown("huge") +
                                    "' ma 2 GB alebo viac, subor vynechany\n"))
        << r.out;
    std::string oldshown = "C:" + s.old + "/small";
    std::replace(oldshown.begin(), oldshown.end(), '/', '\\');
    EXPECT_TRUE(obsahuje(r.out, "!!! Minuly subor '" + oldshown +
                                    "' ma 2 GB alebo viac, zapisany ako chybajuci\n"));
    dr::Dif d = s.parse();
    ASSERT_EQ(cesty(d), (std::vector<std::string>{"small"}));
    EXPECT_EQ(d.entries[0].sta.size, -1);
    // Taken as missing, the old file offers nothing to copy, so the 5 bytes of "small" are stored
    // as data and the old total stays 0.
    EXPECT_EQ(dr::list(d.entries[0]), (std::vector<std::string>{"new 5"}));
    EXPECT_TRUE(obsahuje(s.logtext(), tc::statistika("Stare data:", 0) + "\n"));
}

TEST(CreateErrors, BytesdifIsTheSizeOfTheDifferenceFile) {
    Strom s;
    tu::write_file(s.nov + "/a", tu::random_bytes(9, 150000));
    tu::write_file(s.old + "/a", tu::random_bytes(9, 120000));
    tu::write_text(s.nov + "/b", "b");
    ASSERT_EQ(s.run().status, 0);
    // The number in the log is compared with the real length on the disk, so it has to include the
    // signature and the entry headers and not just the data.
    long size = long(tu::read_file(s.dif).size());
    EXPECT_TRUE(obsahuje(s.logtext(), tc::statistika("Rozdiely:  ", size) + "\n")) << size;
    EXPECT_TRUE(obsahuje(s.logtext(), tc::statistika("Nove data: ", 150001) + " v 2 suboroch\n"));
    // "b" has no old file, so the old total is that of "a" alone, while the new total is 150000 +
    // 1.
    EXPECT_TRUE(obsahuje(s.logtext(), tc::statistika("Stare data:", 120000) + "\n"));
}

TEST(CreateWalk, DriveRootAsNewRootIsWalkedAndTheCurrentDirectoryComesBack) {
    Strom s;
    tu::write_text(s.nov + "/a", "a");
    tu::write_text(s.nov + "/sub/b", "b");
    tu::write_text(s.old + "/sub/b", "b");
    // Drives are numbered from 0 for A:, so 3 is D:. The mapping belongs to this process, which is
    // why the run below calls kavlor() here instead of starting the binary.
    ASSERT_EQ(dos_adddrive(3, s.nov.c_str()), 0); // D: is the NEW tree
    char before[4096], after[4096];
    // The walk may change the current directory, and in this process that would also affect the
    // tests that follow.
    ASSERT_EQ(dos_getcwd(before, sizeof before), 0);
    rt::Beh r = rt::beh({"c", "-o" + s.old, "-nD:\\", "-d" + s.dif, "-l" + s.log});
    ASSERT_EQ(dos_getcwd(after, sizeof after), 0);
    // The mapping is shared by the whole process, so it is removed before the next test.
    dos_resetdrives();
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_STREQ(after, before);
    // "D:\" already ends in a backslash, so joining a name must not add a second one.
    EXPECT_TRUE(obsahuje(r.out, "\nD:\\a\nD:\\sub\\b\n")) << r.out;
    dr::Dif d = s.parse();
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(cesty(d), (std::vector<std::string>{"a", "sub\\b"}));
    // The old file is equal, but one byte is too short for a match.
    EXPECT_EQ(dr::list(d.entries[1]), (std::vector<std::string>{"new 1"})); // old file of 1 byte
    EXPECT_EQ(d.entries[1].sta.size, 1);
}
