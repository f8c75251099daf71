// Limits of size and count: a file of 2 GiB, a tree of 100,000 files, one 120 levels
// deep, relative paths at the 254-character limit, a difference file of 1 GiB.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "diffile/crc.h"
#include "diffile/format.h"
#include "main.h"
#include "rel_common.h"

namespace fs = std::filesystem;

namespace {

using rel::Tree;

bool has(const std::string &out, const std::string &what) {
    return out.find(what) != std::string::npos;
}

void sparse(const std::string &path, off_t size) {
    tu::make_dirs(fs::path(path).parent_path().string());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
}

struct ReliabilityLimits : testing::Test {
    tu::TempDir d;
    std::string old = d / "old", neu = d / "new", dif = d / "x.dif", log = d / "log";
    void SetUp() override {
        tu::make_dirs(old);
        tu::make_dirs(neu);
    }
    rt::Beh create(const std::vector<std::string> &more = {}) {
        std::vector<std::string> a = {"c", "-o" + old, "-n" + neu, "-d" + dif, "-l" + log};
        a.insert(a.end(), more.begin(), more.end());
        return rel::run(a);
    }
    // Mode U of dif into a fresh folder: the result and the tree it made.
    int update(Tree &got) {
        tu::TempDir into;
        rt::Beh b = rel::run({"u", "-o" + old, "-n" + into.path, "-d" + dif, "-l" + log});
        got = rel::read_tree(into.path);
        return b.rc;
    }
};

// A new file of 2 GiB cannot be described (sizes are signed 32-bit): it is left out with
// code 4. An old file of 2 GiB is written as missing, so its new file is carried whole.
TEST_F(ReliabilityLimits, FilesOf2GiBAreReportedAndLeftOut) {
    sparse(neu + "/huge.bin", off_t(1) << 31);
    tu::write_text(neu + "/small.txt", "small");
    sparse(old + "/was_huge.txt", (off_t(1) << 31) + 5);
    tu::write_text(neu + "/was_huge.txt", "now small");
    rt::Beh b = create();
    EXPECT_EQ(b.rc, 4) << b.out;
    EXPECT_TRUE(has(b.out, "!!! Subor '") &&
                has(b.out, "huge.bin' ma 2 GB alebo viac, subor vynechany"))
        << b.out;
    EXPECT_TRUE(has(b.out, "was_huge.txt' ma 2 GB alebo viac, zapisany ako chybajuci")) << b.out;
    Tree got;
    EXPECT_EQ(update(got), 0);
    EXPECT_EQ(
        rel::tree_diff({{"small.txt", tu::Bytes{'s', 'm', 'a', 'l', 'l'}},
                        {"was_huge.txt", tu::Bytes{'n', 'o', 'w', ' ', 's', 'm', 'a', 'l', 'l'}}},
                       got),
        "");
}

// 100,000 empty files in 400 folders, through both modes.
TEST_F(ReliabilityLimits, ATreeOf100000Files) {
    for (int dir = 0; dir < 400; dir++) {
        std::string p = neu + "/d" + std::to_string(dir);
        fs::create_directory(p);
        for (int f = 0; f < 250; f++) {
            int fd = open((p + "/f" + std::to_string(f)).c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            close(fd);
        }
    }
    rt::Beh b = create();
    ASSERT_EQ(b.rc, 0);
    EXPECT_TRUE(has(tu::read_text(log), " byte v 100000 suboroch\n"));
    uintmax_t want = 2; // the signature, then per file: mark, path, 0, two FileInfo, end
    for (int dir = 0; dir < 400; dir++)
        for (int f = 0; f < 250; f++)
            want += 4 + ("d" + std::to_string(dir) + "\\f" + std::to_string(f)).size() + 1 + 26 + 2;
    EXPECT_EQ(fs::file_size(dif), want);
    tu::TempDir into;
    rt::Beh u = rel::run({"u", "-o" + old, "-n" + into.path, "-d" + dif, "-l" + log});
    EXPECT_EQ(u.rc, 0);
    size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(into.path);
         it != fs::recursive_directory_iterator(); ++it)
        n += it->is_regular_file();
    EXPECT_EQ(n, 100000u);
}

// 120 levels of one-letter folders: a relative path of 241 characters, walked and
// rebuilt; the stack holds.
TEST_F(ReliabilityLimits, ATree120LevelsDeep) {
    std::string rel;
    for (int i = 0; i < 120; i++) rel += std::string(1, char('a' + i % 26)) + "/";
    tu::write_text(neu + "/" + rel + "f", "deep");
    rt::Beh b = create();
    EXPECT_EQ(b.rc, 0) << b.out;
    Tree got;
    EXPECT_EQ(update(got), 0);
    EXPECT_EQ(got[rel + "f"], (tu::Bytes{'d', 'e', 'e', 'p'}));
}

// The relative path holds at most 254 characters: 254 is stored whole, 255 is refused.
TEST_F(ReliabilityLimits, RelativePathsOf254And255Characters) {
    std::string dirs = std::string(100, 'd') + "/" + std::string(100, 'e') + "/";
    std::string at254 = dirs + std::string(254 - 202, 'f');
    std::string at255 = dirs + std::string(255 - 202, 'g');
    ASSERT_EQ(at254.size(), 254u);
    tu::write_text(neu + "/" + at254, "fits");
    tu::write_text(neu + "/" + at255, "does not");
    rt::Beh b = create();
    EXPECT_EQ(b.rc, 4) << b.out;
    EXPECT_TRUE(has(b.out, std::string(53, 'g') + "' je dlhsia ako 254 znakov, subor vynechany"))
        << b.out;
    std::string stored = at254;
    for (char &c : stored)
        if (c == '/') c = '\\';
    tu::Bytes file = tu::read_file(dif);
    std::string s(file.begin(), file.end());
    EXPECT_TRUE(has(s, stored + std::string(1, '\0')));
    EXPECT_FALSE(has(s, std::string(53, 'g')));
    Tree got;
    EXPECT_EQ(update(got), 0);
    EXPECT_EQ(rel::tree_diff({{at254, tu::Bytes{'f', 'i', 't', 's'}}}, got), "");
}

long status_kib(const char *field) {
    FILE *f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long v = -1;
    size_t n = strlen(field);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, field, n) == 0) v = atol(line + n + 1);
    fclose(f);
    return v;
}

// Runs mode U in a child of this process and gives its result and how far the peak
// resident size rose above what the child had when it started (KiB).
int run_measured(const std::vector<std::string> &args, long *growth_kib) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open("/proc/self/clear_refs", O_WRONLY);
        if (fd >= 0 && write(fd, "5", 1) != 1) _exit(120); // the peak back to the current size
        long before = status_kib("VmHWM:");
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        std::vector<std::string> a = args;
        a.insert(a.begin(), "kavlor");
        std::vector<char *> argv;
        for (auto &x : a) argv.push_back(x.data());
        argv.push_back(nullptr);
        int rc = kavlor(int(a.size()), argv.data());
        long grown = status_kib("VmHWM:") - before;
        if (write(pipefd[1], &grown, sizeof grown) != sizeof grown) _exit(121);
        _exit(rc);
    }
    close(pipefd[1]);
    *growth_kib = -1;
    if (read(pipefd[0], growth_kib, sizeof *growth_kib) != sizeof *growth_kib) *growth_kib = -1;
    close(pipefd[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// One entry of `records` new-data records of 16383 bytes, written as it is made.
void write_big_dif(const std::string &path, uint32_t records) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    tu::Bytes chunk = tu::random_bytes(41, MAX_RECORD);
    uint32_t crc = CRC_START;
    for (uint32_t i = 0; i < records; i++) {
        chunk[i % MAX_RECORD] ^= uint8_t(i);
        crc = blkcrc32(chunk.data(), MAX_RECORD, crc);
        chunk[i % MAX_RECORD] ^= uint8_t(i);
    }
    FileInfo nov{0, int32_t(uint32_t(records) * MAX_RECORD), {0xC5, 0x73, 0xB1, 0x1A}, crc};
    uint8_t head[64] = {'D', 'F', 0x12, 0x35, 0x7A, 0xD0, 'B', 'I', 'G', 0};
    fileinfo_pack(fileinfo_missing(), head + 10);
    fileinfo_pack(nov, head + 10 + FILEINFO_SIZE);
    fwrite(head, 1, 10 + 2 * FILEINFO_SIZE, f);
    for (uint32_t i = 0; i < records; i++) {
        uint8_t w[2];
        put16(w, MAX_RECORD);
        fwrite(w, 1, 2, f);
        chunk[i % MAX_RECORD] ^= uint8_t(i);
        fwrite(chunk.data(), 1, MAX_RECORD, f);
        chunk[i % MAX_RECORD] ^= uint8_t(i);
    }
    uint8_t end[2] = {0, 0};
    fwrite(end, 1, 2, f);
    ASSERT_EQ(fclose(f), 0);
}

// Mode U through a difference file of 1 GiB: the rebuilt file is right and the memory
// of the run stays what it is for a small file.
TEST_F(ReliabilityLimits, ADifferenceFileOf1GiBKeepsMemoryFlat) {
    struct statvfs vfs;
    ASSERT_EQ(statvfs(d.path.c_str(), &vfs), 0);
    if (double(vfs.f_bavail) * double(vfs.f_frsize) < 3.0 * (1u << 30))
        GTEST_SKIP() << "less than 3 GiB free";
    const uint32_t records = (1u << 30) / MAX_RECORD + 1; // just over 1 GiB of records
    write_big_dif(dif, records);
    std::string small = d / "small.dif";
    write_big_dif(small, 2);
    std::string into = d / "into", into2 = d / "into2";
    tu::make_dirs(into);
    tu::make_dirs(into2);

    long base_kib = 0, big_kib = 0; // growth of the peak for the small and the big run
    EXPECT_EQ(run_measured({"u", "-o" + old, "-n" + into2, "-d" + small, "-l" + log}, &base_kib),
              0);
    EXPECT_EQ(run_measured({"u", "-o" + old, "-n" + into, "-d" + dif, "-l" + log}, &big_kib), 0)
        << tu::read_text(log);
    EXPECT_EQ(fs::file_size(into + "/BIG"), uintmax_t(records) * MAX_RECORD);
    std::printf("1 GiB difference file: peak resident size rose by %ld KiB (%ld KiB for a 32 KiB "
                "one)\n",
                big_kib, base_kib);
    EXPECT_GE(big_kib, 0);
    EXPECT_LT(big_kib - base_kib, 8 * 1024) << "memory grows with the difference file";
    fs::remove(dif);
    fs::remove(into + "/BIG");
}

} // namespace
