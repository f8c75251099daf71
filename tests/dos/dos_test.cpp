// The platform layer against the MS-DOS behaviour the program relies on.
#include "dos/dos_test.h"
#include "dos/dos.h"

#include "testutil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>

namespace {

// Every name the search returns for "<dir>\*.*" with the mask.
std::set<std::string> listing(const std::string &dir, uint8_t mask) {
    std::set<std::string> names;
    dos_ffblk f;
    for (int r = dos_findfirst((tu::dos_path(dir) + "\\*.*").c_str(), mask, &f); r == 0;
         r = dos_findnext(&f))
        names.insert(f.name);
    return names;
}

struct DosTest : ::testing::Test {
    tu::TempDir tmp;
    void TearDown() override {
        dos_resetdrives();
        dos_resetfaults();
    }
};

TEST_F(DosTest, CurrentDirectoryIsReportedAsDriveC) {
    char cwd[4096], buf[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(dos_getcwd(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), tu::dos_path(cwd));
    EXPECT_EQ(dos_getdrive(), 2);

    ASSERT_EQ(chdir("/"), 0);
    ASSERT_EQ(dos_getcwd(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "C:\\");
    ASSERT_EQ(dos_getcwd(buf, 3), -1) << "no room for the terminator";
    EXPECT_EQ(dos_errno, DOSERR_NOPATH);
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(DosTest, UnknownDriveIsError15) {
    EXPECT_EQ(dos_setdrive(3), -1);
    EXPECT_EQ(dos_errno, DOSERR_DRIVE);
    EXPECT_EQ(dos_getdrive(), 2);
    EXPECT_EQ(dos_open("Q:\\x"), -1);
    EXPECT_EQ(dos_errno, DOSERR_DRIVE);
    EXPECT_EQ(dos_chdir("Q:\\"), -1);
    EXPECT_EQ(dos_errno, DOSERR_DRIVE);
}

TEST_F(DosTest, TestDriveKeepsItsOwnCurrentDirectory) {
    tu::make_dirs(tmp / "DATA/new");
    tu::write_text(tmp / "DATA/new/a.txt", "x");
    ASSERT_EQ(dos_adddrive(3, tmp.path.c_str()), 0);
    ASSERT_EQ(dos_setdcwd(3, "\\DATA"), 0);
    int h = dos_open("d:new\\a.txt"); // drive-relative, lower-case letter
    ASSERT_GE(h, 0);
    dos_close(h);
    ASSERT_EQ(dos_setdrive(3), 0);
    char buf[256];
    ASSERT_EQ(dos_getcwd(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "D:\\DATA");
    ASSERT_EQ(dos_chdir("new"), 0);
    ASSERT_EQ(dos_getcwd(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "D:\\DATA\\new");
    EXPECT_EQ(dos_chdir("missing"), -1);
    EXPECT_EQ(dos_errno, DOSERR_NOPATH);
    ASSERT_EQ(dos_setdrive(2), 0);
}

TEST_F(DosTest, SearchAppliesTheAttributeMask) {
    tu::write_text(tmp / "plain", "1");
    tu::write_text(tmp / ".hidden", "2");
    tu::write_text(tmp / "readonly", "3");
    chmod((tmp / "readonly").c_str(), 0444);
    tu::make_dirs(tmp / "sub");
    tu::make_dirs(tmp / ".config");
    tu::make_dirs(tmp / "outside");
    ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "dirlink").c_str()), 0);
    ASSERT_EQ(symlink((tmp / "plain").c_str(), (tmp / "filelink").c_str()), 0);
    ASSERT_EQ(symlink((tmp / "nowhere").c_str(), (tmp / "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
    std::string long_name(200, 'L');
    tu::write_text(tmp / long_name, "4");

    using S = std::set<std::string>;
    // Files of every kind, never a directory, never a special file.
    EXPECT_EQ(listing(tmp.path, 0x27),
              (S{"plain", ".hidden", "readonly", "filelink", "dangling", long_name}));
    // Directories that are not system (a leading "." hides nothing), "." and "..", and
    // the plain files.
    EXPECT_EQ(listing(tmp.path, 0x10),
              (S{".", "..", "sub", ".config", "outside", "plain", ".hidden", "readonly", "filelink",
                 "dangling", long_name}));
}

TEST_F(DosTest, SearchReportsAttributesSizeAndTime) {
    tu::write_text(tmp / "f", "hello");
    tu::set_mtime(tmp / "f", 1993, 5, 17, 14, 30, 11);
    chmod((tmp / "f").c_str(), 0444);
    dos_ffblk f;
    ASSERT_EQ(dos_findfirst((tu::dos_path(tmp.path) + "\\*.*").c_str(), 0x27, &f), 0);
    EXPECT_STREQ(f.name, "f");
    EXPECT_EQ(f.attr, FA_ARCH | FA_RDONLY);
    EXPECT_EQ(f.size, 5);
    EXPECT_EQ(f.time, 0x73C5) << "odd seconds round down";
    EXPECT_EQ(f.date, 0x1AB1);
    EXPECT_EQ(dos_findnext(&f), -1);
    EXPECT_EQ(dos_errno, DOSERR_NOMORE);
    EXPECT_EQ(dos_findfirst((tu::dos_path(tmp.path) + "\\none\\*.*").c_str(), 0x27, &f), -1);
}

TEST_F(DosTest, OpenErrorsUseDosNumbers) {
    tu::make_dirs(tmp / "dir");
    tu::write_text(tmp / "file", "x");
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0644), 0);
    struct Case {
        std::string path;
        int err;
    } cases[] = {
        {tmp / "missing", DOSERR_NOFILE},      {tmp / "nodir/missing", DOSERR_NOPATH},
        {tmp / "file/through", DOSERR_NOPATH}, {tmp / "dir", DOSERR_ACCESS},
        {tmp / "fifo", DOSERR_ACCESS},         {tmp / std::string(300, 'n'), DOSERR_NOPATH},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dos_open(tu::dos_path(c.path).c_str()), -1) << c.path;
        EXPECT_EQ(dos_errno, c.err) << c.path;
    }
}

// A new file is made only where nothing has the name; a link there, even one leading
// nowhere, is never followed.
TEST_F(DosTest, CreateNewNeverTakesATakenName) {
    tu::write_text(tmp / "file", "kept");
    tu::make_dirs(tmp / "dir");
    symlink((tmp / "file").c_str(), (tmp / "link").c_str());
    symlink((tmp / "nowhere").c_str(), (tmp / "dangling").c_str());
    for (const char *taken : {"file", "dir", "link", "dangling"}) {
        EXPECT_EQ(dos_creatnew(tu::dos_path(tmp / taken).c_str(), 0), -1) << taken;
        EXPECT_EQ(dos_errno, DOSERR_EXISTS) << taken;
    }
    EXPECT_EQ(tu::read_text(tmp / "file"), "kept");
    EXPECT_FALSE(tu::exists(tmp / "nowhere"));
    EXPECT_EQ(dos_creatnew(tu::dos_path(tmp / "none/f").c_str(), 0), -1);
    EXPECT_EQ(dos_errno, DOSERR_NOPATH);
    int h = dos_creatnew(tu::dos_path(tmp / "new").c_str(), FA_RDONLY);
    ASSERT_GE(h, 0);
    EXPECT_EQ(fcntl(h, F_GETFL) & (O_NONBLOCK | O_APPEND), 0);
    EXPECT_EQ(dos_write(h, "abc", 3), 3);
    EXPECT_EQ(dos_close(h), 0);
    EXPECT_EQ(tu::read_text(tmp / "new"), "abc");
    struct stat st;
    ASSERT_EQ(stat((tmp / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only attribute";
}

TEST_F(DosTest, HandlesReadWriteSeekAndTime) {
    std::string p = tu::dos_path(tmp / "sub/f.bin");
    tu::make_dirs(tmp / "sub");
    int h = dos_creat(p.c_str(), 0);
    ASSERT_GE(h, 0);
    // Opened without blocking (a FIFO put in the file's place cannot hold the run up),
    // then blocking again; a handle is the descriptor.
    EXPECT_EQ(fcntl(h, F_GETFL) & (O_NONBLOCK | O_APPEND), 0);
    EXPECT_EQ(dos_write(h, "abcdef", 6), 6);
    EXPECT_EQ(dos_length(h), 6);
    EXPECT_EQ(dos_seek(h, 2), 2);
    char buf[8] = {};
    EXPECT_EQ(dos_read(h, buf, 8), 4) << "fewer only at the end";
    EXPECT_STREQ(buf, "cdef");
    EXPECT_EQ(dos_tell(h), 6);
    EXPECT_EQ(dos_read(h, buf, 8), 0);
    EXPECT_EQ(dos_chsize(h, 3), 0);
    EXPECT_EQ(dos_length(h), 3);
    const uint8_t stored[4] = {0xC5, 0x73, 0xB1, 0x1A}; // 17 May 1993 14:30:10
    ASSERT_EQ(dos_setftime(h, stored), 0);
    uint8_t got[4];
    ASSERT_EQ(dos_getftime(h, got), 0);
    EXPECT_EQ(0, memcmp(got, stored, 4));
    dos_close(h);
    struct stat st;
    ASSERT_EQ(stat((tmp / "sub/f.bin").c_str(), &st), 0);
    struct tm tm;
    localtime_r(&st.st_mtime, &tm);
    EXPECT_EQ(tm.tm_year, 93);
    EXPECT_EQ(tm.tm_sec, 10);

    // Creating again truncates; the read-only bit gives a file without write permission.
    h = dos_creat(p.c_str(), FA_RDONLY);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_length(h), 0);
    dos_close(h);
    p = tu::dos_path(tmp / "ro.bin");
    h = dos_creat(p.c_str(), FA_RDONLY);
    ASSERT_GE(h, 0);
    dos_close(h);
    ASSERT_EQ(stat((tmp / "ro.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
}

// A read at a place: the bytes from there on, fewer only at the end, and neither the
// handle's position nor dos_errno moved (parts side by side call it); -1 on a bad handle.
TEST_F(DosTest, ReadAtAPlaceLeavesThePositionAndTheErrorAlone) {
    tu::write_file(tmp / "r.bin", tu::Bytes{'a', 'b', 'c', 'd', 'e', 'f'});
    int h = dos_open(tu::dos_path(tmp / "r.bin").c_str());
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos_seek(h, 1), 1);
    dos_errno = 77;
    char buf[8] = {};
    EXPECT_EQ(dos_readat(h, buf, 3, 2), 3);
    EXPECT_STREQ(buf, "cde");
    EXPECT_EQ(dos_readat(h, buf, 8, 4), 2) << "fewer only at the end";
    EXPECT_EQ(dos_readat(h, buf, 8, 6), 0);
    EXPECT_EQ(dos_readat(-1, buf, 8, 0), -1);
    EXPECT_EQ(dos_errno, 77);
    EXPECT_EQ(dos_tell(h), 1);
    dos_close(h);
}

TEST_F(DosTest, TimesOutsideTheFormatAreClamped) {
    struct Case {
        int year;
        uint8_t expect[4];
    } cases[] = {
        {1970, {0x00, 0x00, 0x21, 0x00}}, // 1980-01-01 00:00:00
        {2200, {0x7D, 0xBF, 0x9F, 0xFF}}, // 2107-12-31 23:59:58
    };
    for (const Case &c : cases) {
        tu::write_text(tmp / "t", "");
        tu::set_mtime(tmp / "t", c.year, 6, 1, 12, 0, 0);
        int h = dos_open(tu::dos_path(tmp / "t").c_str());
        ASSERT_GE(h, 0);
        uint8_t got[4];
        ASSERT_EQ(dos_getftime(h, got), 0);
        dos_close(h);
        EXPECT_EQ(0, memcmp(got, c.expect, 4)) << c.year;
    }
}

TEST_F(DosTest, IdentityRenameAndKind) {
    tu::write_text(tmp / "a", "A");
    tu::make_dirs(tmp / "d");
    ASSERT_EQ(symlink((tmp / "a").c_str(), (tmp / "link").c_str()), 0);
    EXPECT_EQ(dos_kind(tu::dos_path(tmp / "a").c_str()), DOS_FILE);
    EXPECT_EQ(dos_kind(tu::dos_path(tmp / "d").c_str()), DOS_DIR);
    EXPECT_EQ(dos_kind(tu::dos_path(tmp / "link").c_str()), DOS_LINK);
    EXPECT_EQ(dos_kind(tu::dos_path(tmp / "none").c_str()), DOS_NONE);

    dos_id byname, bylink, byhandle;
    ASSERT_EQ(dos_pathid(tu::dos_path(tmp / "a").c_str(), &byname), 0);
    ASSERT_EQ(dos_pathid(tu::dos_path(tmp / "link").c_str(), &bylink), 0);
    int h = dos_open(tu::dos_path(tmp / "a").c_str());
    ASSERT_EQ(dos_handleid(h, &byhandle), 0);
    dos_close(h);
    EXPECT_TRUE(dos_sameid(byname, bylink));
    EXPECT_TRUE(dos_sameid(byname, byhandle));

    // Renaming over a link replaces the link, not its target.
    tu::write_text(tmp / "b", "B");
    ASSERT_EQ(dos_rename(tu::dos_path(tmp / "b").c_str(), tu::dos_path(tmp / "link").c_str()), 0);
    EXPECT_EQ(dos_kind(tu::dos_path(tmp / "link").c_str()), DOS_FILE);
    EXPECT_EQ(tu::read_text(tmp / "a"), "A");
    EXPECT_EQ(tu::read_text(tmp / "link"), "B");
    EXPECT_EQ(dos_mkdir(tu::dos_path(tmp / "d").c_str()), -1);
    EXPECT_EQ(dos_errno, DOSERR_ACCESS);
}

TEST_F(DosTest, FaultCountdownFailsTheNthCall) {
    tu::write_text(tmp / "f", "0123456789");
    int h = dos_open(tu::dos_path(tmp / "f").c_str());
    ASSERT_GE(h, 0);
    dos_resetfaults();
    dos_failat[DOS_OP_READ] = 2;
    char buf[4];
    EXPECT_EQ(dos_read(h, buf, 4), 4);
    EXPECT_EQ(dos_read(h, buf, 4), -1);
    EXPECT_EQ(dos_read(h, buf, 4), 4);
    EXPECT_EQ(dos_calls[DOS_OP_READ], 3);
    dos_close(h);
    dos_failat[DOS_OP_ALLOC] = 1;
    EXPECT_EQ(dos_alloc(16), nullptr);
    void *p = dos_alloc(16);
    EXPECT_NE(p, nullptr);
    dos_free(p);
}

TEST_F(DosTest, ClockSecondsFollowTheCalendar) {
    dos_date d1{2026, 12, 31}, d2{2027, 1, 1};
    dos_time t1{23, 59, 50, 99}, t2{0, 0, 5, 0};
    EXPECT_EQ(dos_seconds(d2, t2) - dos_seconds(d1, t1), 15);
    dos_time now;
    dos_gettime(&now);
    EXPECT_LT(now.hund, 100);
    EXPECT_LT(now.hour, 24);
}

int64_t hundredths_of_day(const dos_time &t) {
    return ((int64_t(t.hour) * 60 + t.minute) * 60 + t.second) * 100 + t.hund;
}

// The timer-kept time moves on by itself and stays close to the clock (a loaded machine
// may hold the timer back for a while, hence the wide margin).
TEST_F(DosTest, TimerKeptTimeFollowsTheClock) {
    dos_time first, tick, clock;
    dos_gettick(&first);
    int64_t start = hundredths_of_day(first);
    for (int i = 0; i < 50000000; i++) {
        dos_gettick(&tick);
        if (hundredths_of_day(tick) != start) break;
    }
    dos_gettime(&clock);
    EXPECT_NE(hundredths_of_day(tick), start);
    int64_t behind = (hundredths_of_day(clock) - hundredths_of_day(tick) + 8640000) % 8640000;
    EXPECT_LT(behind, 100);
}

// A big table is usable at once while its pages are faulted in behind the program's
// back: every byte written right after the allocation reads back as written, whether
// the program or a helper reached its page first, and freeing it at once (helpers still
// at work) or later is clean. Odd sizes leave a part of a large page at the end.
TEST_F(DosTest, BigTableKeepsEveryByteWhileItsPagesAreFaultedIn) {
    for (size_t size : {size_t(64) << 20, (size_t(24) << 20) + 12345, size_t(9) << 20}) {
        SCOPED_TRACE("size " + std::to_string(size));
        auto *t = static_cast<uint8_t *>(dos_allocvelky(size));
        ASSERT_NE(t, nullptr);
        // Strided first, so that the program touches pages all over the table early.
        for (size_t i = 0; i < size; i += 4096) t[i] = uint8_t(i >> 12 | 1);
        for (size_t i = 0; i < size; i++)
            if (i % 4096) t[i] = uint8_t(i * 7 + 3);
        size_t wrong = 0;
        for (size_t i = 0; i < size; i++)
            wrong += t[i] != (i % 4096 ? uint8_t(i * 7 + 3) : uint8_t(i >> 12 | 1));
        EXPECT_EQ(wrong, 0u);
        dos_free(t);
    }
    dos_free(dos_allocvelky(size_t(128) << 20)); // freed while its helpers work
}

// Every part runs once, and all have ended when the call returns, also when the parts
// outnumber the threads; the standing workers serve call after call (parts of different
// lengths, so that workers come late to a job and early to the next one: a late one must
// take nothing of the job it woke for once the next is set up), and the caller may work
// between starting the parts and finishing them.
constexpr int MANY_PARTS = 200;
std::atomic<int> part_runs[MANY_PARTS];
std::atomic<int> part_ends[MANY_PARTS];
void count_part(int i) {
    part_runs[i].fetch_add(1);
    volatile int x = 0;
    for (int k = 0; k < (i * 7919) % 20000; k++) x = x + 1;
    part_ends[i].store(1);
}

TEST_F(DosTest, ParallelPartsEachRunOnceBeforeTheCallReturns) {
    EXPECT_GE(dos_cpus(), 1);
    for (int round = 0; round < 3000; round++) {
        int parts = 1 + (round * 37) % 130;
        for (int i = 0; i < MANY_PARTS; i++) part_runs[i] = 0, part_ends[i] = 0;
        if (round % 3) {
            dos_parallel(count_part, parts);
        } else {
            dos_parallel_start(count_part, parts);
            dos_parallel_finish();
        }
        for (int i = 0; i < MANY_PARTS; i++) {
            ASSERT_EQ(part_runs[i].load(), i < parts ? 1 : 0) << "round " << round << " part " << i;
            ASSERT_EQ(part_ends[i].load(), i < parts ? 1 : 0) << "round " << round << " part " << i;
        }
    }
    dos_parallel_start(count_part, 3);
    EXPECT_EQ(dos_length(-1), -1); // the caller's own work meanwhile
    dos_parallel_finish();
}

// Parts that read a view of a file cut meanwhile read zeros where it was cut, as the
// program's own thread does: a part's faulting access meets the view's handler.
const uint8_t *part_view = nullptr;
size_t part_view_len = 0;
size_t part_nonzero[4];

void read_view_part(int i) {
    size_t n = 0;
    for (size_t at = part_view_len * size_t(i) / 4; at < part_view_len * size_t(i + 1) / 4; at++)
        n += part_view[at] != 0;
    part_nonzero[i] = n;
}

TEST_F(DosTest, PartsReadingACutViewReadZeros) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE)), size = 64 * page;
    tu::write_file(tmp / "p.bin", tu::Bytes(size, 0x5A));
    int h = dos_open(tu::dos_path(tmp / "p.bin").c_str());
    ASSERT_GE(h, 0);
    part_view = dos_view(h, int64_t(size));
    ASSERT_NE(part_view, nullptr);
    part_view_len = size;
    // Cut in the last part's stretch: only a part on a thread of its own meets the cut.
    ASSERT_EQ(truncate((tmp / "p.bin").c_str(), off_t(size / 8 * 7)), 0);
    dos_parallel(read_view_part, 4);
    for (int i = 0; i < 3; i++) EXPECT_EQ(part_nonzero[i], size / 4) << "part " << i;
    EXPECT_EQ(part_nonzero[3], size / 8);
    EXPECT_FALSE(dos_view_whole());
    dos_view_end();
    dos_close(h);
}

// A view taken down in parts side by side (one page each, or a few), whole or cut: it is
// gone after dos_view_end (its pages no longer mapped), and the next view shows the file.
TEST_F(DosTest, ViewTakenDownInPartsIsGone) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    tu::Bytes data = tu::random_bytes(5, 40 * page + 7);
    for (size_t kus : {page, 3 * page, 100 * page}) {
        for (bool cut : {false, true}) {
            SCOPED_TRACE("part " + std::to_string(kus) + (cut ? ", cut" : ""));
            tu::write_file(tmp / "d.bin", data);
            int h = dos_open(tu::dos_path(tmp / "d.bin").c_str());
            ASSERT_GE(h, 0);
            const uint8_t *v = dos_view(h, int64_t(data.size()));
            ASSERT_NE(v, nullptr);
            if (cut) {
                ASSERT_EQ(truncate((tmp / "d.bin").c_str(), off_t(9 * page)), 0);
            }
            size_t sum = 0;
            for (size_t i = 0; i < data.size(); i++) sum += v[i];
            EXPECT_GT(sum, 0u);
            dos_view_kus_test = kus;
            long kusy = dos_view_kusy;
            dos_view_end();
            dos_view_kus_test = 0;
            long casti = std::min(long(41 * page / kus), long(std::min(dos_cpus(), DOS_PARTS_MAX)));
            EXPECT_EQ(dos_view_kusy - kusy, casti > 1 ? casti : 0);
            unsigned char in[64];
            EXPECT_NE(mincore(const_cast<uint8_t *>(v), 41 * page, in), 0); // unmapped
            v = dos_view(h, int64_t(data.size()));
            ASSERT_NE(v, nullptr);
            size_t n = cut ? 9 * page : data.size();
            EXPECT_EQ(memcmp(v, data.data(), n), 0);
            dos_view_end();
            dos_close(h);
        }
    }
}

// A view shows the file without a copy, a change to it included. Pages that a cut takes
// away read as zeros, and the view stops being whole; the page the new end falls in
// holds zeros past it anyway. A view longer than its file reads the same way.
TEST_F(DosTest, ViewShowsTheFileAndZerosWhereItWasCut) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE)), size = 5 * page + 100;
    tu::Bytes data = tu::random_bytes(3, size);
    struct Cut {
        size_t to;
        bool whole_after;
    };
    for (Cut cut :
         {Cut{size, true}, Cut{2 * page + 10, false}, Cut{5 * page + 1, true}, Cut{0, false}}) {
        SCOPED_TRACE("cut to " + std::to_string(cut.to));
        tu::write_file(tmp / "v.bin", data);
        int h = dos_open(tu::dos_path(tmp / "v.bin").c_str());
        ASSERT_GE(h, 0);
        const uint8_t *v = dos_view(h, int64_t(size));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(dos_close(h), 0); // the view outlives its handle
        EXPECT_TRUE(dos_view_whole());
        EXPECT_EQ(memcmp(v, data.data(), size), 0);
        ASSERT_EQ(truncate((tmp / "v.bin").c_str(), off_t(cut.to)), 0);
        size_t wrong = 0;
        for (size_t i = 0; i < size; i++) wrong += v[i] != (i < cut.to ? data[i] : 0);
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(dos_view_whole(), cut.whole_after);
        dos_view_end();
        EXPECT_FALSE(dos_view_whole());
    }
    int h = dos_open(tu::dos_path(tmp / "v.bin").c_str()); // empty now
    const uint8_t *v = dos_view(h, int64_t(2 * page));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[0] | v[2 * page - 1], 0);
    EXPECT_FALSE(dos_view_whole());
    const uint8_t *again = dos_view(h, 1); // ends the last view
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[0], 0);
    dos_view_end();
    dos_close(h);
    EXPECT_EQ(dos_view(-1, 100), nullptr);
}

} // namespace
