#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "create/create.h"
#include "rel_common.h"

namespace fs = std::filesystem;

// The offset of this process's handle open on `path`, or -1 while none is open.
static long long offset_of(const std::string &path) {
    for (const auto &e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec) != path) continue;
        FILE *f = fopen(("/proc/self/fdinfo/" + e.path().filename().string()).c_str(), "r");
        if (!f) continue;
        long long pos = -1;
        if (fscanf(f, "pos: %lld", &pos) != 1) pos = -1;
        fclose(f);
        return pos;
    }
    return -1;
}

// The literal encoder reads the new file twice: once for its checksum, once for its
// records. A change at the same size between the two must not give an entry whose
// records do not match its checksum with a result of 0.
TEST(ReliabilityLiteral, NewFileChangedBetweenChecksumAndRecords) {
    tu::TempDir d;
    const size_t n = 4 << 20;
    tu::Bytes base = tu::random_bytes(51, n);
    std::string file = d / "new/big.dat";
    tu::write_file(file, base);
    tu::make_dirs(d / "old");
    std::atomic<bool> done{false};
    std::thread t([&] {
        // Wait for the handle to go back: the checksum pass is over, the records pass begins.
        long long last = -1;
        for (long long pos; !done; last = pos > last ? pos : last) {
            pos = offset_of(file);
            if (pos >= 0 && pos < last) break;
        }
        int fd = open(file.c_str(), O_WRONLY);
        uint8_t x = base[n - 1] ^ 0xFF;
        if (fd >= 0 && pwrite(fd, &x, 1, off_t(n - 1)) == 1) close(fd);
    });
    doslovne = 1;
    rt::Beh b = rel::run(
        {"c", "-o" + d / "old", "-n" + d / "new", "-d" + d / "x.dif", "-l" + d / "log", "-B4096"});
    doslovne = 0;
    done = true;
    t.join();
    rel::Tree got;
    std::string why;
    bool rebuilt = rel::rebuild(d / "old", d / "x.dif", got, why, {"-B4096"});
    EXPECT_TRUE(b.rc != 0 || rebuilt) << "mode C said 0, mode U said: " << why;
    printf("mode C %d, rebuilt %d\n", b.rc, int(rebuilt));
}
