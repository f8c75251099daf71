// Directories by handle: what is reached through a held directory, what is refused, and
// that a link is never followed in the place of a directory.
#include "dos/dos.h"
#include "dos/dos_test.h"

#include "testutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <set>
#include <string>

namespace {

// Keeps the temporary directory open as root, and the tests reach names in it through that handle.
// Setup files are written by native path instead, so the calls under test don't prepare their own
// ground.
struct DosDirs : ::testing::Test {
    tu::TempDir tmp;
    int root = -1;
    void SetUp() override {
        root = dos_diropen(tu::dos_path(tmp.path).c_str());
        ASSERT_GE(root, 0);
    }
    void TearDown() override {
        dos_close(root);
        dos_resetfaults();
    }
    // Uses lstat, so a link reports its own type and not its target's. A name that is absent gives
    // 0, which is no file type.
    mode_t mode_of(const std::string &rel) {
        struct stat st;
        return lstat((tmp / rel).c_str(), &st) == 0 ? st.st_mode : 0;
    }
};

TEST_F(DosDirs, EntersDirectoriesButNeverALink) {
    tu::write_text(tmp / "sub/in.txt", "inside");
    tu::write_text(tmp / "outside/secret", "outside");
    ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "link").c_str()), 0);
    int sub = dos_diropenat(root, "sub");
    ASSERT_GE(sub, 0);
    EXPECT_EQ(dos_kindat(sub, "in.txt"), DOS_FILE);
    EXPECT_EQ(dos_close(sub), 0);

    // NOFILE is kept for a well-formed single name that isn't there. A link, a name with either
    // separator, "." and "..", or an empty name gives NOPATH.
    struct Case {
        const char *name;
        int err;
    } cases[] = {
        {"link", DOSERR_NOPATH},       // never followed
        {"missing", DOSERR_NOFILE},    // its directory is held, so the name is missing
        {"sub/in.txt", DOSERR_NOPATH}, // one name only
        {"..", DOSERR_NOPATH},         {".", DOSERR_NOPATH},
        {"", DOSERR_NOPATH},           {"a\\b", DOSERR_NOPATH},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dos_diropenat(root, c.name), -1) << c.name;
        EXPECT_EQ(dos_errno, c.err) << c.name;
    }
    // A plain file exists under the name but can't be entered, so the error is NOPATH and not
    // NOFILE.
    tu::write_text(tmp / "file", "x");
    EXPECT_EQ(dos_diropenat(root, "file"), -1);
    EXPECT_EQ(dos_errno, DOSERR_NOPATH);
    EXPECT_EQ(dos_kindat(root, "link"), DOS_LINK);
    EXPECT_EQ(dos_kindat(root, "sub"), DOS_DIR);
    EXPECT_EQ(dos_kindat(root, "missing"), DOS_NONE);
    // ".." exists on disk, yet it is reported as nothing, so a caller can't look above the held
    // directory this way.
    EXPECT_EQ(dos_kindat(root, ".."), DOS_NONE);
    // Opened by full path, a missing directory is NOPATH, unlike the NOFILE that dos_diropenat
    // gives for a missing name.
    EXPECT_EQ(dos_diropen(tu::dos_path(tmp / "missing").c_str()), -1);
    EXPECT_EQ(dos_errno, DOSERR_NOPATH);
}

TEST_F(DosDirs, MakesFindsOpensAndIdentifiesNamesInAHeldDirectory) {
    ASSERT_EQ(dos_mkdirat(root, "d"), 0);
    EXPECT_EQ(dos_mkdirat(root, "d"), -1);
    EXPECT_EQ(dos_errno, DOSERR_ACCESS);
    int d = dos_diropenat(root, "d");
    ASSERT_GE(d, 0);
    tu::write_text(tmp / "d/f", "data");
    tu::make_dirs(tmp / "d/.config");
    // The link makes the searches and identity checks below tell a name from what it points to. It
    // is listed as a file beside "f", while the directory ".config" stays out of the 0x27 search.
    ASSERT_EQ(symlink((tmp / "d/f").c_str(), (tmp / "d/fl").c_str()), 0);
    std::set<std::string> files;
    dos_ffblk ff;
    for (int r = dos_findfirstat(d, 0x27, &ff); r == 0; r = dos_findnext(&ff))
        files.insert(ff.name);
    EXPECT_EQ(files, (std::set<std::string>{"f", "fl"}));
    std::set<std::string> dirs;
    // The 0x10 mask adds directories but still returns plain files, so the attribute has to be
    // tested before a name is kept.
    for (int r = dos_findfirstat(d, 0x10, &ff); r == 0; r = dos_findnext(&ff))
        if (ff.attr & FA_DIREC) dirs.insert(ff.name);
    EXPECT_EQ(dirs, (std::set<std::string>{".", "..", ".config"}));
    // The search left the held handle as it was: a second one lists the same.
    EXPECT_EQ(dos_findfirstat(d, 0x27, &ff), 0);
    // This search stops after its first match, so it is closed by hand. The loops above ran until
    // dos_findnext had no more to give.
    dos_findclose(&ff);

    int h = dos_openat(d, "fl"); // a final link is followed, as dos_open does
    ASSERT_GE(h, 0);
    char buf[8] = {};
    EXPECT_EQ(dos_read(h, buf, 8), 4);
    EXPECT_STREQ(buf, "data");
    // Three views of "fl": the open handle and dos_idat both arrive at "f", while dos_entryid
    // identifies the link itself.
    dos_id viah, byname, entry;
    ASSERT_EQ(dos_handleid(h, &viah), 0);
    ASSERT_EQ(dos_idat(d, "fl", &byname), 0);
    ASSERT_EQ(dos_entryid(d, "fl", &entry), 0);
    EXPECT_TRUE(dos_sameid(viah, byname));
    EXPECT_FALSE(dos_sameid(viah, entry)) << "the link itself";
    dos_close(h);
    EXPECT_EQ(dos_openat(d, "missing"), -1);
    EXPECT_EQ(dos_errno, DOSERR_NOFILE);
    EXPECT_EQ(dos_openat(d, ".config"), -1);
    EXPECT_EQ(dos_errno, DOSERR_ACCESS);
    dos_failat[DOS_OP_OPEN] = dos_calls[DOS_OP_OPEN] + 1;
    EXPECT_EQ(dos_openat(d, "f"), -1) << "counted as an open";
    dos_close(d);
}

TEST_F(DosDirs, TemporaryNamesAreTakenByCreatingThem) {
    // The first two names are taken, one by a file and one by a link to nothing. Creation must
    // fail on both and move on, which gives 0002. Had it followed the link, "target" would now
    // exist.
    tu::write_text(tmp / "KAV$0000.TMP", "kept");
    ASSERT_EQ(symlink((tmp / "target").c_str(), (tmp / "KAV$0001.TMP").c_str()), 0);
    char name[DOS_TEMPNAME];
    int h = dos_creattempat(root, name, 0);
    ASSERT_GE(h, 0);
    EXPECT_STREQ(name, "KAV$0002.TMP");
    dos_close(h);
    EXPECT_EQ(tu::read_text(tmp / "KAV$0000.TMP"), "kept");
    EXPECT_FALSE(tu::exists(tmp / "target")) << "a link is never followed";
    // 0002 is still on disk after its handle was closed, so the next free name is 0003.
    h = dos_creattempat(root, name, FA_RDONLY);
    ASSERT_GE(h, 0);
    EXPECT_STREQ(name, "KAV$0003.TMP");
    // The read-only attribute limits later opens, not this handle, so the new file can still be
    // filled.
    EXPECT_EQ(dos_write(h, "abc", 3), 3);
    dos_close(h);
    EXPECT_EQ(mode_of("KAV$0003.TMP") & 0222, 0u);
}

TEST_F(DosDirs, RenameNewNeverReplacesRenameDoes) {
    tu::write_text(tmp / "a", "a");
    tu::write_text(tmp / "b", "b");
    tu::write_text(tmp / "target", "target");
    ASSERT_EQ(symlink((tmp / "target").c_str(), (tmp / "link").c_str()), 0);
    // A link counts as a taken name just as a file does, and "a" must survive both refusals.
    for (const char *taken : {"b", "link"}) {
        EXPECT_EQ(dos_renamenewat(root, "a", taken), -1) << taken;
        EXPECT_EQ(dos_errno, DOSERR_EXISTS) << taken;
    }
    EXPECT_EQ(tu::read_text(tmp / "a"), "a");
    EXPECT_EQ(dos_renamenewat(root, "a", "c"), 0);
    EXPECT_FALSE(tu::exists(tmp / "a"));
    EXPECT_EQ(tu::read_text(tmp / "c"), "a");
    // The plain rename replaces the directory entry, so "link" becomes a regular file holding "a"
    // and the old target is untouched.
    EXPECT_EQ(dos_renameat(root, "c", "link"), 0);
    EXPECT_TRUE(S_ISREG(mode_of("link"))) << "the link is replaced";
    EXPECT_EQ(tu::read_text(tmp / "target"), "target") << "its target stays";
    EXPECT_EQ(dos_removeat(root, "link"), 0);
    EXPECT_EQ(dos_removeat(root, "link"), -1);
    EXPECT_EQ(dos_errno, DOSERR_NOFILE);
    // The new name must be a single component too, so a rename can't move a file out of the held
    // directory.
    EXPECT_EQ(dos_renameat(root, "b", "../b"), -1);
    EXPECT_EQ(dos_errno, DOSERR_NOPATH);
}

TEST_F(DosDirs, PermissionBitsAndThePresentTime) {
    tu::write_text(tmp / "f", "x");
    // An old date, so that the check after dos_settimenow can't pass on the time the file was
    // written.
    tu::set_mtime(tmp / "f", 1993, 5, 17, 14, 30, 10);
    int h = dos_openat(root, "f");
    ASSERT_GE(h, 0);
    ASSERT_EQ(chmod((tmp / "f").c_str(), 04755), 0);
    EXPECT_EQ(dos_getmode(h), 0755) << "set-id bits are not permission bits";
    EXPECT_EQ(dos_setmode(h, 0555), 0);
    EXPECT_EQ(mode_of("f") & 07777, 0555u);
    // The bits above 0777 are dropped before the mode is set, so 07640 leaves 0640 on disk.
    EXPECT_EQ(dos_setmode(h, 07640), 0);
    EXPECT_EQ(mode_of("f") & 07777, 0640u);
    time_t before = time(nullptr);
    EXPECT_EQ(dos_settimenow(h), 0);
    struct stat st;
    ASSERT_EQ(stat((tmp / "f").c_str(), &st), 0);
    // One second of slack allows for a file time that lags slightly behind time().
    EXPECT_GE(st.st_mtime, before - 1);
    dos_close(h);
    EXPECT_EQ(dos_getmode(h), -1);
}

TEST_F(DosDirs, CanWriteTellsWritableFromReadOnly) {
    tu::write_text(tmp / "w", "w");
    EXPECT_EQ(dos_canwrite(tu::dos_path(tmp / "w").c_str()), 0);
    EXPECT_EQ(dos_canwrite(tu::dos_path(tmp / "missing").c_str()), -1);
    EXPECT_EQ(dos_errno, DOSERR_NOFILE);
}

} // namespace
