// Mode U: relative paths that would leave the NEW root, links already in the NEW tree,
// OLD and NEW as one directory, paths too long.
#include <filesystem>

#include "upd_common.h"
#include "update/update.h"

namespace fs = std::filesystem;
using ut::Dif;
using ut::info;
using ut::Upd;

namespace {

// Every name below `root`, relative, sorted.
std::vector<std::string> listing(const std::string &root) {
    // The iterator does not descend into linked directories, so a link shows up as one name
    // without what lies behind it. Sorting is needed because directory order is unspecified and
    // the tests compare whole lists.
    std::vector<std::string> names;
    for (auto &e : fs::recursive_directory_iterator(root))
        names.push_back(fs::relative(e.path(), root).string());
    std::sort(names.begin(), names.end());
    return names;
}

// An entry whose records would do something if they were applied.
Dif &busy(Dif &d, const std::string &path) {
    // The new size of 14 is 10 bytes copied from the start of the old file plus 4 literal ones.
    // Returning d lets a caller chain a second entry, which shows whether the reader stayed in
    // step after refusing this one.
    tu::Bytes content = ut::text("0123456789");
    FileInfo sta = info(content);
    return d.entry(path, sta, info(ut::text("01234567890123")))
        .old16(10, 0)
        .lit(ut::text("0123"))
        .end();
}

TEST(UpdatePaths, PathCheck) {
    // Both separators split a path. A component that is exactly two dots is refused even where the
    // path would stay inside, as in SUB\.., and so is an empty component, from a leading, doubled
    // or trailing separator. A drive prefix is refused too.
    for (const char *bad : {"", "..\\A.TXT", "SUB\\..\\..\\A.TXT", "\\A.TXT", "/A.TXT", "C:A.TXT",
                            "A:", "SUB/../A.TXT", "..", "SUB\\..", "A\\\\B", "SUB\\", "SUB/"})
        EXPECT_EQ(cesta_mimo(bad), 1) << bad;
    // Dots are harmless as part of a longer name, and a single dot names the directory it stands
    // in.
    for (const char *good : {"A.TXT", "SUB\\A.TXT", "S/T\\U", "...", "..A", "A..", ".\\A", "A\\.B"})
        EXPECT_EQ(cesta_mimo(good), 0) << good;
}

TEST(UpdatePaths, PathsLeavingTheRootAreRefused) {
    // The machine may already have a file of this name in its root directory, so the test compares
    // before and after instead of demanding that it be absent.
    bool root_had = tu::exists("/A.TXT");
    for (const std::string bad : {"..\\A.TXT", "SUB\\..\\..\\A.TXT", "\\A.TXT", "C:A.TXT",
                                  "SUB/../../A.TXT", "", "..\\\x01"}) {
        Upd u;
        tu::write_text(u.o("A.TXT"), "0123456789");
        Dif d;
        busy(d, bad).plain("B", ut::text("bee"));
        auto r = u.run(d);
        // The control character in the path is expected as a question mark in the message.
        std::string shown = bad == "..\\\x01" ? "..\\?" : bad;
        EXPECT_EQ(r.rc, 13) << bad << "\n" << r.log;
        EXPECT_NE(
            r.out.find("!!! Cesta '" + shown + "' vedie mimo noveho adresara, subor sa preskoci\n"),
            std::string::npos)
            << r.out;
        // The listing starts one level above NEW, so a file that ..\A.TXT had put beside the root
        // would show up here.
        EXPECT_EQ(listing(u.t.path),
                  (std::vector<std::string>{"d.dif", "d.log", "new", "new/B", "old", "old/A.TXT"}))
            << bad;
        EXPECT_EQ(tu::read_text(u.n("B")), "bee");
        // The totals count just B: its 3 bytes in 1 file, nothing from the refused entry.
        EXPECT_NE(r.log.find("Nove data:            3 byte v 1 suboroch\n"), std::string::npos);
        // OLD has no file for a path such as ..\A.TXT, so trying to open it would have been
        // reported. The missing message shows that the refusal comes first.
        EXPECT_EQ(r.log.find("Chyba pri otvoreni minuleho"), std::string::npos);
    }
    EXPECT_EQ(tu::exists("/A.TXT"), root_had);
}

TEST(UpdateLinks, LinkOrFileWhereADirectoryShouldBe) {
    struct Case {
        std::string rel, shown;
    };
    // shown is the part of the path up to the component in the way, with the separators as the
    // entry wrote them. In D/F/X/A.TXT the walk stops at the file D/F, before X is looked at.
    for (const Case &c : std::vector<Case>{{"SUB\\A.TXT", "SUB"},
                                           {"SUB/A.TXT", "SUB"},
                                           {"D\\SUB\\A.TXT", "D\\SUB"},
                                           {"F\\A.TXT", "F"},
                                           {"D/F/X/A.TXT", "D/F"}}) {
        Upd u;
        std::string out = u.t / "outside";
        tu::make_dirs(out);
        tu::make_dirs(u.n("D"));
        fs::create_directory_symlink(out, u.n("SUB"));
        fs::create_directory_symlink(out, u.n("D/SUB"));
        tu::write_text(u.n("F"), "file");
        tu::write_text(u.n("D/F"), "file");
        Dif d;
        busy(d, c.rel).plain("B", ut::text("bee"));
        auto r = u.run(d);
        EXPECT_EQ(r.rc, 13) << c.rel << "\n" << r.log;
        EXPECT_NE(r.log.find("!!! '" + c.shown +
                             "' nie je adresar (odkaz alebo subor), subor sa preskoci\n"),
                  std::string::npos)
            << r.log;
        EXPECT_TRUE(fs::is_empty(out)) << c.rel;
        EXPECT_EQ(tu::read_text(u.n("F")), "file");
        EXPECT_EQ(tu::read_text(u.n("B")), "bee");
    }
}

// A link where the file belongs is replaced by the file; its target stays as it was.
TEST(UpdateLinks, LinkWhereTheFileBelongsIsReplaced) {
    Upd u;
    std::string out = u.t / "outside";
    tu::write_text(out + "/target.txt", "secret");
    fs::create_symlink(out + "/target.txt", u.n("A.TXT"));
    // This link points at nothing. Opening it for writing in the ordinary way would create the
    // target, which the check on "nothing" below would catch.
    fs::create_symlink(out + "/nothing", u.n("D.TXT"));
    auto r = u.run(Dif().plain("A.TXT", ut::text("new")).plain("D.TXT", ut::text("dd")));
    EXPECT_EQ(r.rc, 0) << r.log;
    EXPECT_FALSE(fs::is_symlink(u.n("A.TXT")));
    EXPECT_EQ(tu::read_text(u.n("A.TXT")), "new");
    EXPECT_EQ(tu::read_text(out + "/target.txt"), "secret");
    EXPECT_FALSE(fs::is_symlink(u.n("D.TXT")));
    EXPECT_FALSE(tu::exists(out + "/nothing"));
    EXPECT_EQ(listing(u.nov), (std::vector<std::string>{"A.TXT", "D.TXT"}));
}

// Names the new file could be built under that are taken, by links above all, are passed
// over; nothing is written through a link and no link's target is made.
TEST(UpdateLinks, TakenBuildingNamesArePassedOver) {
    Upd u;
    std::string out = u.t / "outside";
    tu::write_text(out + "/target.txt", "secret");
    // Three kinds of obstacle take the first three names: a link to a file, a link to nothing and
    // a directory. The new file has to be built under a later name.
    fs::create_symlink(out + "/target.txt", u.n("KAV$0000.TMP"));
    fs::create_symlink(out + "/nothing", u.n("KAV$0001.TMP"));
    fs::create_directory(u.n("KAV$0002.TMP"));
    auto r = u.run(Dif().plain("A.TXT", ut::text("new")));
    EXPECT_EQ(r.rc, 0) << r.log;
    EXPECT_EQ(tu::read_text(u.n("A.TXT")), "new");
    EXPECT_EQ(tu::read_text(out + "/target.txt"), "secret");
    EXPECT_FALSE(tu::exists(out + "/nothing"));
    EXPECT_TRUE(fs::is_symlink(u.n("KAV$0000.TMP")));
    EXPECT_TRUE(fs::is_symlink(u.n("KAV$0001.TMP")));
    EXPECT_TRUE(fs::is_directory(u.n("KAV$0002.TMP")));
    // The four names are the three obstacles and A.TXT.
    EXPECT_EQ(std::distance(fs::directory_iterator(u.nov), fs::directory_iterator()), 4)
        << "no building name left";
}

TEST(UpdateLinks, NewRootMayBeALink) {
    Upd u;
    std::string real = u.t / "real";
    tu::make_dirs(real);
    fs::create_directory_symlink(real, u.t / "via");
    // Links are refused below the root, but the root itself is the user's choice and is followed.
    u.nov = u.t / "via";
    auto r = u.run(Dif().plain("S\\A", ut::text("a")));
    EXPECT_EQ(r.rc, 0) << r.log;
    EXPECT_EQ(tu::read_text(real + "/S/A"), "a");
}

// OLD and NEW one directory: the old file is read whole before the new one takes its
// name, and a new file that fails its checks leaves the old one in place.
TEST(UpdateSameRoot, RebuildsInPlace) {
    tu::Bytes old = tu::random_bytes(11, 5000);
    tu::Bytes want(old.begin() + 1000, old.end());
    // want is old rotated by 1000 bytes: bytes 1000 to 4999 first, then 0 to 999. Writing over the
    // old file while copying would destroy bytes that the second record still needs.
    want.insert(want.end(), old.begin(), old.begin() + 1000);
    for (bool via_link : {false, true}) {
        Upd u;
        tu::write_file(u.o("S/A.BIN"), old);
        // This has the form of a building name but belongs to the tree, so it must survive with
        // its content.
        tu::write_text(u.o("S/KAV$0000.TMP"), "a file of the tree");
        fs::create_directory_symlink(u.old, u.t / "link");
        // Through the link NEW has another spelling than OLD, so comparing the two path strings
        // would not reveal that they are one directory.
        u.nov = via_link ? u.t / "link" : u.old;
        Dif d;
        // Record offsets count from where the previous copy ended. The first skips 1000 and reads
        // 4000, ending at 5000; the second goes back 5000 to byte 0 and reads 1000.
        d.entry("S\\A.BIN", info(old), info(want)).old32(4000, 1000).old32(1000, -5000).end();
        auto r = u.run(d);
        EXPECT_EQ(r.rc, 0) << r.log;
        EXPECT_EQ(tu::read_file(u.o("S/A.BIN")), want);
        EXPECT_EQ(ut::mtime(u.o("S/A.BIN")), "1993-05-17 14:30:10");
        EXPECT_EQ(tu::read_text(u.o("S/KAV$0000.TMP")), "a file of the tree");
        EXPECT_EQ(listing(u.old), (std::vector<std::string>{"S", "S/A.BIN", "S/KAV$0000.TMP"}));
    }
}

TEST(UpdateSameRoot, FailedFileKeepsTheOldOne) {
    Upd u;
    tu::Bytes old = tu::random_bytes(12, 3000);
    tu::write_file(u.o("A.BIN"), old);
    u.nov = u.old;
    FileInfo nov = info(old);
    // The record copies the old file whole, so the size is right and the one flipped checksum bit
    // is what fails: code 14, not the 15 of a wrong size.
    nov.crc ^= 0x100;
    auto r = u.run(Dif().entry("A.BIN", info(old), nov).old(3000).end());
    EXPECT_EQ(r.rc, 14);
    EXPECT_NE(r.log.find("!!! Chyba CRC noveho suboru \n"
                         "!!! Novy subor 'A.BIN' nepresiel kontrolou, minuly subor ostava\n"),
              std::string::npos)
        << r.log;
    EXPECT_EQ(tu::read_file(u.o("A.BIN")), old);
    // A single name left means that the rejected file was removed along with its building name.
    EXPECT_EQ(listing(u.old), (std::vector<std::string>{"A.BIN"}));
}

// The NEW root of 254 characters: the name the file is built under must still fit.
TEST(UpdatePaths, FullPathTooLong) {
    Upd u;
    std::string native = u.t.path + "/";
    // The padding brings the path to 251 characters however long the temporary folder's own name
    // is.
    native += std::string(251 - native.size(), 'n');
    ASSERT_EQ(native.size(), 251u);
    tu::make_dirs(native);
    u.nov = native;
    // fits has 120 + 1 + 123 + 1 + 5 = 250 characters and longer has 252, so the limit lies
    // between them. Splitting the length over two directories keeps each name under the 255 bytes
    // that file systems commonly allow, so that the full length decides.
    std::string fits = std::string(120, 'A') + "\\" + std::string(123, 'B') + "\\C.TXT";
    std::string longer = std::string(120, 'A') + "\\" + std::string(125, 'B') + "\\C.TXT";
    // The refused path goes first, so the file behind fits also shows that the run carries on, and
    // code 13 has to outlast that success.
    auto r = u.run(Dif().plain(longer, ut::text("x")).plain(fits, ut::text("y")));
    EXPECT_EQ(r.rc, 13) << r.log;
    EXPECT_NE(r.log.find("!!! Cesta '" + longer + "' je pridlha, subor sa preskoci\n"),
              std::string::npos)
        << r.log;
    std::string fits_native = fits;
    for (char &c : fits_native)
        if (c == '\\') c = '/';
    EXPECT_EQ(tu::read_text(native + "/" + fits_native), "y");
    // The directory of 120 A exists because fits needs it, so the check is on the one below: a
    // refused path must not leave directories behind.
    EXPECT_FALSE(tu::exists(native + "/" + std::string(120, 'A') + "/" + std::string(125, 'B')));
}

} // namespace
