// The big tables and the memory figure: a table goes to memory while it fits in what
// dos_volnapamat tells, else to a temporary file that never has a name, is gone when it
// is freed or the process ends, and is refused when its file system is full.
#include "dos/dos.h"
#include "dos/dos_test.h"

#include "testutil.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Every table of the test's in a temporary file of its own folder.
struct BigTables : ::testing::Test {
    tu::TempDir tmp;
    std::string dir = tmp / "tables";
    long before_files = dos_velke_subory;
    void SetUp() override { tu::make_dirs(dir); }
    void TearDown() override {
        dos_velky_subor = 0;
        dos_volna_test = -1;
        EXPECT_EQ(dos_velke_drzane, 0);
    }
    long files_made() const { return dos_velke_subory - before_files; }
};

// Names in a folder.
std::vector<std::string> names(const std::string &dir) {
    std::vector<std::string> out;
    for (auto &e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().string());
    return out;
}

// Lines of a process's memory map that lie in files below dir.
int mapped_from(const std::string &dir, const std::string &maps = "/proc/self/maps") {
    std::ifstream f(maps);
    int n = 0;
    for (std::string line; std::getline(f, line);) n += line.find(dir + "/") != std::string::npos;
    return n;
}

// Fills the table with a pattern of its length and checks it back.
size_t wrong_bytes(uint8_t *t, size_t n) {
    for (size_t i = 0; i < n; i++) t[i] = uint8_t(i * 13 + n);
    size_t wrong = 0;
    for (size_t i = 0; i < n; i++) wrong += t[i] != uint8_t(i * 13 + n);
    return wrong;
}

TEST_F(BigTables, ForcedToFilesTheyHoldEveryByteAndLeaveNoName) {
    tu::SetEnv env("TMPDIR", dir.c_str());
    dos_velky_subor = 1;
    std::vector<std::pair<uint8_t *, size_t>> held;
    for (size_t n : {size_t(0), size_t(1), size_t(4097), (size_t(3) << 20) + 5}) {
        auto *t = static_cast<uint8_t *>(dos_allocvelky(n));
        ASSERT_NE(t, nullptr) << n;
        EXPECT_EQ(wrong_bytes(t, n), 0u) << n;
        held.push_back({t, n});
    }
    EXPECT_EQ(files_made(), 4);
    EXPECT_EQ(dos_velke_drzane, 4);
    EXPECT_EQ(mapped_from(dir), 4);
    EXPECT_TRUE(names(dir).empty());
    for (auto &[t, n] : held) EXPECT_EQ(wrong_bytes(t, n), 0u) << n; // none overlaps another
    for (auto &[t, n] : held) EXPECT_TRUE(dos_vsubore(t)) << n;
    EXPECT_FALSE(dos_vsubore(nullptr));
    for (auto &[t, n] : held) dos_free(t);
    EXPECT_EQ(dos_velke_drzane, 0);
    EXPECT_EQ(mapped_from(dir), 0);
    EXPECT_TRUE(names(dir).empty());
}

// The figure decides: a table above it goes to a file, one within it to memory, and a
// small block is never a table. The owner of a table can tell which it got.
TEST_F(BigTables, InMemoryWhileTheyFitElseInAFile) {
    tu::SetEnv env("TMPDIR", dir.c_str());
    const size_t n = size_t(5) << 20;
    struct Case {
        int64_t spare;
        size_t size;
        long files;
    } cases[] = {{0, n, 1}, {int64_t(n) - 1, n, 1}, {int64_t(1) << 30, n, 0}, {0, 1000, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE("spare " + std::to_string(c.spare) + " size " + std::to_string(c.size));
        dos_volna_test = c.spare;
        long before = files_made();
        EXPECT_EQ(dos_volnapamat(), size_t(c.spare));
        EXPECT_EQ(dos_volnacache(), size_t(c.spare));
        auto *t = static_cast<uint8_t *>(dos_allocvelky(c.size));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(files_made() - before, c.files);
        EXPECT_EQ(dos_vsubore(t), c.files == 1); // the caller is told where it lies
        EXPECT_EQ(mapped_from(dir), int(c.files));
        EXPECT_EQ(wrong_bytes(t, c.size), 0u);
        dos_free(t);
    }
}

// Pages of a table in memory resident in [from, to): mincore's view.
size_t resident(const uint8_t *t, size_t from, size_t to) {
    size_t page = size_t(sysconf(_SC_PAGESIZE)), n = (to - from) / page;
    std::vector<unsigned char> v(n);
    if (mincore(const_cast<uint8_t *>(t) + from, n * page, v.data()) != 0) return SIZE_MAX;
    size_t in = 0;
    for (unsigned char c : v) in += c & 1;
    return in;
}

// The tail of a table in memory goes back (the bytes before it stay, and it is usable
// again, as zeros); a table in a file and a small block keep every byte.
TEST_F(BigTables, TheTailOfATableInMemoryGoesBack) {
    tu::SetEnv env("TMPDIR", dir.c_str());
    const size_t mib = size_t(1) << 20, n = 12 * mib + 5;
    auto *t = static_cast<uint8_t *>(dos_allocvelky(n));
    ASSERT_NE(t, nullptr);
    ASSERT_FALSE(dos_vsubore(t));
    EXPECT_EQ(wrong_bytes(t, n), 0u);
    dos_uvolnikoniec(t, 3 * mib + 1, n); // kept up to the next large page: 4 MiB
    size_t wrong = 0;
    for (size_t i = 0; i < 4 * mib; i++) wrong += t[i] != uint8_t(i * 13 + n);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(resident(t, 4 * mib, 12 * mib), 0u);
    EXPECT_GT(resident(t, 0, 4 * mib), 0u);
    size_t nonzero = 0;
    for (size_t i = 4 * mib; i < n; i++) nonzero += t[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    EXPECT_EQ(wrong_bytes(t, n), 0u);
    dos_uvolnikoniec(t, n, n); // nothing past the end
    dos_uvolnikoniec(nullptr, 0, n);
    dos_free(t);
    for (int forced : {0, 1}) {
        dos_velky_subor = forced;
        size_t m = forced ? 5 * mib : 1000;
        auto *u = static_cast<uint8_t *>(dos_allocvelky(m));
        ASSERT_NE(u, nullptr);
        for (size_t i = 0; i < m; i++) u[i] = uint8_t(i * 13 + m);
        dos_uvolnikoniec(u, 0, m);
        size_t lost = 0;
        for (size_t i = 0; i < m; i++) lost += u[i] != uint8_t(i * 13 + m);
        EXPECT_EQ(lost, 0u) << m;
        dos_free(u);
    }
}

// The memory held is the process's resident set: it grows by the pages written.
TEST(HeldMemory, GrowsByThePagesWritten) {
    const size_t mib = size_t(1) << 20;
    size_t before = dos_drzanapamat();
    EXPECT_GT(before, mib);
    auto *p = static_cast<uint8_t *>(dos_alloc(64 * mib));
    ASSERT_NE(p, nullptr);
    memset(p, 1, 64 * mib);
    size_t after = dos_drzanapamat();
    EXPECT_GE(after, before + 60 * mib);
    EXPECT_LT(after, before + 80 * mib);
    dos_free(p);
}

// The machine's own figure is within its memory, and a limit on the data segment
// bounds it: a table larger than the limit leaves goes to a file, which the limit does
// not count, and works; the cache such a table may have is not bound by it.
TEST_F(BigTables, TheLimitOnDataSendsATableToAFile) {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t total_kib = 0;
    meminfo >> key >> total_kib;
    ASSERT_EQ(key, "MemTotal:");
    EXPECT_GT(dos_volnapamat(), size_t(0));
    EXPECT_LE(dos_volnapamat(), total_kib * 1024);
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own mappings do not keep to a limit on data";
#endif
    tu::SetEnv env("TMPDIR", dir.c_str());
    bool cache_big = dos_volnacache() > size_t(512) << 20;
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit data;
        getrlimit(RLIMIT_DATA, &data);
        data.rlim_cur = rlim_t(256) << 20;
        if (setrlimit(RLIMIT_DATA, &data) != 0) _exit(10);
        if (dos_volnapamat() >= size_t(256) << 20) _exit(11);
        // The page cache a table in a file may have is not the process's: no bound there.
        if (cache_big && dos_volnacache() <= size_t(256) << 20) _exit(16);
        size_t n = size_t(384) << 20;
        auto *t = static_cast<uint8_t *>(dos_allocvelky(n));
        if (!t) _exit(12);
        if (dos_velke_drzane != 1 || mapped_from(dir) != 1) _exit(13);
        for (size_t i = 0; i < n; i += 4096) t[i] = uint8_t(i >> 12);
        for (size_t i = 0; i < n; i += 4096)
            if (t[i] != uint8_t(i >> 12)) _exit(14);
        dos_free(t);
        _exit(dos_velke_drzane == 0 ? 0 : 15);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_TRUE(names(dir).empty());
}

// A process ended by a signal while it holds a table in a file leaves nothing behind.
TEST_F(BigTables, AProcessKilledWhileItHoldsOneLeavesNoFile) {
    tu::SetEnv env("TMPDIR", dir.c_str());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dos_velky_subor = 1;
        auto *t = static_cast<uint8_t *>(dos_allocvelky(size_t(3) << 20));
        if (!t) _exit(1);
        wrong_bytes(t, size_t(3) << 20);
        char c = 1;
        if (write(ready[1], &c, 1) != 1) _exit(2);
        for (;;) pause();
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    EXPECT_EQ(mapped_from(dir, "/proc/" + std::to_string(pid) + "/maps"), 1);
    EXPECT_TRUE(names(dir).empty());
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st));
    EXPECT_TRUE(names(dir).empty());
}

// On a file system of 64 KiB: a table that does not fit, or would take the room that
// must stay free (an eighth of so small a one), is refused; one that fits is made.
TEST_F(BigTables, AFullFileSystemGivesNone) {
    std::string at = tmp / "small";
    tu::make_dirs(at);
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    tu::SetEnv env("TMPDIR", at.c_str());
    dos_velky_subor = 1;
    EXPECT_EQ(dos_allocvelky(size_t(1) << 20), nullptr);
    EXPECT_EQ(dos_allocvelky(60 << 10), nullptr);
    void *t = dos_allocvelky(16 << 10);
    EXPECT_NE(t, nullptr);
    dos_free(t);
    tu::write_file(at + "/filler", tu::Bytes(48 << 10, 1));
    EXPECT_EQ(dos_allocvelky(16 << 10), nullptr);
    EXPECT_EQ(files_made(), 1);
    EXPECT_EQ(names(at).size(), 1u);
    umount2(at.c_str(), MNT_DETACH);
}

// A folder that is not there gives none either.
TEST_F(BigTables, AMissingTemporaryFolderGivesNone) {
    tu::SetEnv env("TMPDIR", (tmp / "missing").c_str());
    dos_velky_subor = 1;
    EXPECT_EQ(dos_allocvelky(size_t(3) << 20), nullptr);
    dos_velky_subor = 0;
    dos_volna_test = 0;
    EXPECT_EQ(dos_allocvelky(size_t(3) << 20), nullptr);
    EXPECT_EQ(files_made(), 0);
}

} // namespace
