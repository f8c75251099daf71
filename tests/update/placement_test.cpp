// Where a rebuilt file goes: a file that fails its checks never takes the place of
// anything (a file or a link), and stays, dated with the time of the run, only where its
// place was free; a rebuilt file takes the permission bits of its old file.
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "dos/dos_test.h"
#include "upd_common.h"

namespace fs = std::filesystem;
using namespace ut;

namespace {

// Paths come back relative to root and sorted, because directory iteration has no fixed order.
// Subdirectories are walked and listed too, so comparing the result with a single name shows that
// nothing else lies at any depth. A link is listed but not followed.
std::vector<std::string> listing(const std::string &root) {
    std::vector<std::string> names;
    for (auto &e : fs::recursive_directory_iterator(root))
        names.push_back(e.path().lexically_relative(root).string());
    std::sort(names.begin(), names.end());
    return names;
}

// lstat looks at the name itself, so a link would give its own mode and not that of its target.
// The mask keeps the set-id and sticky bits along with the nine permission bits. A missing file
// gives 0, the same as a file with no bits set.
mode_t bits(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

mode_t current_umask() {
    // The umask can be read only by setting a new one, so the second call puts the old value back
    // at once.
    mode_t m = umask(0);
    umask(m);
    return m;
}

const tu::Bytes OLD = tu::random_bytes(31, 6000);
// Built from OLD, so it must stay below it: objects at namespace scope in one file are initialised
// in the order they are written. The result is bytes 1000 to 5999 of OLD and then "new", 5003
// bytes in all.
const tu::Bytes WANT = [] {
    tu::Bytes w(OLD.begin() + 1000, OLD.end());
    w.insert(w.end(), {'n', 'e', 'w'});
    return w;
}();

// The entry that makes WANT from OLD, whole.
Dif good_entry() {
    Dif d;
    // The old position moves by 1000 and 5000 bytes are read, just up to the end of OLD at 6000.
    // The three literal bytes then bring the size to 5003, as info(WANT) states.
    d.entry("A.BIN", info(OLD), info(WANT)).old32(5000, 1000).lit(text("new")).end();
    return d;
}

// How a rebuild fails its checks.
struct Damage {
    const char *what;
    Dif (*dif)();
    int failwrite; // the new file's write that fails (a full disk); 0: none
};

const Damage DAMAGES[] = {
    {"the difference file cut in the entry",
     [] {
         Dif d;
         // The entry breaks off after its old-data record, with neither the literal bytes nor
         // end().
         d.entry("A.BIN", info(OLD), info(WANT)).old32(5000, 1000).w16(3);
         return d;
     },
     0},
    {"a full disk", good_entry, 1},
    {"a wrong checksum stored",
     [] {
         FileInfo nov = info(WANT);
         // Flipping one bit makes the stored checksum differ from the true one, while the records
         // and the size still agree. Only the checksum comparison can fail here.
         nov.crc ^= 1;
         Dif d;
         d.entry("A.BIN", info(OLD), nov).old32(5000, 1000).lit(text("new")).end();
         return d;
     },
     0},
};

// The fault settings are global. They are cleared first so that only this damage counts, and again
// after the run so that the failing write can't reach a later run in the same process.
Upd::Res damaged_run(Upd &u, const Damage &dmg) {
    dos_resetfaults();
    dos_failat[DOS_OP_WRITE] = dmg.failwrite;
    Upd::Res r = u.run(dmg.dif());
    dos_resetfaults();
    return r;
}

} // namespace

TEST(UpdatePlacement, FailedRebuildNeverReplacesTheRightFileAlreadyThere) {
    for (const Damage &dmg : DAMAGES) {
        SCOPED_TRACE(dmg.what);
        Upd u;
        tu::write_file(u.o("A.BIN"), OLD);
        tu::write_file(u.n("A.BIN"), WANT); // a run before this one made it
        // This date is neither the one stored in the entry nor the time of the run, so a file
        // written anew with the same bytes would still be noticed.
        tu::set_mtime(u.n("A.BIN"), 2001, 2, 3, 4, 5, 6);
        Upd::Res r = damaged_run(u, dmg);
        // The kinds of damage share this check, so it asks only for a result of at least 8.
        EXPECT_GE(r.rc, 8) << r.log;
        EXPECT_NE(r.log.find("!!! Novy subor 'A.BIN' nepresiel kontrolou, minuly subor ostava\n"),
                  std::string::npos)
            << r.log;
        EXPECT_EQ(tu::read_file(u.n("A.BIN")), WANT);
        EXPECT_EQ(mtime(u.n("A.BIN")), "2001-02-03 04:05:06");
        EXPECT_EQ(listing(u.nov), std::vector<std::string>{"A.BIN"}) << "no temporary file left";
    }
}

TEST(UpdatePlacement, FailedRebuildInPlaceLeavesALinkAtItsPlaceAndItsTarget) {
    for (const Damage &dmg : DAMAGES) {
        SCOPED_TRACE(dmg.what);
        Upd u;
        tu::write_file(u.t / "target", OLD);
        fs::create_symlink(u.t / "target", u.o("A.BIN"));
        // With both directories the same, the link is at once the old file that is read and the
        // place where the new one goes. The target lies outside this directory, so the listing
        // below shows only the link.
        u.nov = u.old;
        Upd::Res r = damaged_run(u, dmg);
        EXPECT_GE(r.rc, 8) << r.log;
        EXPECT_NE(
            r.log.find("!!! Novy subor 'A.BIN' nepresiel kontrolou, odkaz na jeho mieste ostava\n"),
            std::string::npos)
            << r.log;
        EXPECT_TRUE(fs::is_symlink(u.o("A.BIN")));
        EXPECT_EQ(tu::read_file(u.t / "target"), OLD);
        EXPECT_EQ(listing(u.old), std::vector<std::string>{"A.BIN"});
    }
    // A rebuild that passes replaces the link and leaves its target alone.
    Upd u;
    tu::write_file(u.t / "target", OLD);
    fs::create_symlink(u.t / "target", u.o("A.BIN"));
    u.nov = u.old;
    EXPECT_EQ(u.run(good_entry()).rc, 0);
    EXPECT_FALSE(fs::is_symlink(u.o("A.BIN")));
    EXPECT_EQ(tu::read_file(u.o("A.BIN")), WANT);
    EXPECT_EQ(tu::read_file(u.t / "target"), OLD);
}

TEST(UpdatePlacement, FailedRebuildOnAFreePlaceStaysWithTheTimeOfTheRun) {
    for (const Damage &dmg : DAMAGES) {
        SCOPED_TRACE(dmg.what);
        Upd u;
        tu::write_file(u.o("A.BIN"), OLD);
        time_t before = time(nullptr);
        Upd::Res r = damaged_run(u, dmg);
        EXPECT_GE(r.rc, 8) << r.log;
        EXPECT_EQ(r.log.find("nepresiel kontrolou"), std::string::npos) << r.log;
        ASSERT_TRUE(tu::exists(u.n("A.BIN")));
        struct stat st;
        ASSERT_EQ(stat(u.n("A.BIN").c_str(), &st), 0);
        // The two seconds allow for a file time rounded down to an even second. The date stored in
        // the entry lies years back and would fail this.
        EXPECT_GE(st.st_mtime, before - 2) << "not the stored date: " << mtime(u.n("A.BIN"));
        EXPECT_EQ(listing(u.nov), std::vector<std::string>{"A.BIN"});
    }
}

TEST(UpdatePlacement, RebuiltFileTakesThePermissionBitsOfItsOldFile) {
    // A file without an old one gets the usual creation mode less the umask: with 022 that is
    // 0644, or 0444 when it is read-only.
    const mode_t def = 0666 & ~current_umask(), def_ro = 0444 & ~current_umask();
    struct Case {
        const char *what;
        mode_t old_bits; // 0: no old file
        uint8_t attr;    // of the new file
        bool in_place;
        mode_t want;
    };
    // FA_RDONLY takes the write bits away from whatever the old file gives, so 0755 becomes 0555.
    // From 04755 only 0755 is passed on.
    const Case cases[] = {
        {"an executable", 0755, 0, false, 0755},
        {"a private file", 0600, 0, false, 0600},
        {"an executable to be read-only", 0755, FA_RDONLY, false, 0555},
        {"no old file", 0, 0, false, def},
        {"no old file, read-only", 0, FA_RDONLY, false, def_ro},
        {"in place", 0750, 0, true, 0750},
        {"set-id bits are never given", 04755, 0, false, 0755},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Upd u;
        if (c.in_place) u.nov = u.old;
        Dif d;
        FileInfo nov = info(WANT);
        nov.attr = c.attr;
        if (c.old_bits) {
            tu::write_file(u.o("S/A.BIN"), OLD);
            // chmod isn't subject to the umask, so the old file has exactly the bits of the case.
            ASSERT_EQ(chmod(u.o("S/A.BIN").c_str(), c.old_bits), 0);
            d.entry("S\\A.BIN", info(OLD), nov).old32(5000, 1000).lit(text("new")).end();
        } else {
            // With no old file to copy from, all of WANT travels as literal bytes.
            d.entry("S\\A.BIN", fileinfo_missing(), nov).lit(WANT).end();
        }
        auto r = u.run(d);
        EXPECT_EQ(r.rc, 0) << r.log;
        EXPECT_EQ(tu::read_file(u.n("S/A.BIN")), WANT);
        EXPECT_EQ(bits(u.n("S/A.BIN")), c.want) << std::oct << bits(u.n("S/A.BIN"));
        // In place the old file has been replaced by the new one, so its own bits can be checked
        // only when the directories differ.
        if (!c.in_place && c.old_bits) {
            EXPECT_EQ(bits(u.o("S/A.BIN")), c.old_bits);
        }
    }
}
