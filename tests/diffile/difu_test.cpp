// The buffered reading of the difference file: positions stay exact through any mix of
// reads, pieces taken from the buffer and seeks, and small reads cost no system call
// each.
#include <gtest/gtest.h>

#include <random>

#include "diffile/citac.h"
#include "dos/dos.h"
#include "dos/dos_test.h"
#include "testutil.h"

namespace {

struct Opened {
    tu::TempDir t;
    tu::Bytes data;
    explicit Opened(size_t n, uint32_t seed) : data(tu::random_bytes(seed, n)) {
        tu::write_file(t / "f", data);
        difu_start(dos_open((t / "f").c_str()));
    }
    ~Opened() {
        dos_close(cit.difu);
        cit.difu = -1;
    }
};

TEST(DiffileDifu, ReadsAndSeeksMatchTheFile) {
    const uint32_t seed = 20261222;
    SCOPED_TRACE("seed " + std::to_string(seed));
    Opened f(300000, seed);
    ASSERT_GE(cit.difu, 0);
    std::mt19937 g(seed);
    int64_t pos = 0;
    std::vector<uint8_t> buf(100000);
    for (int step = 0; step < 2000; step++) {
        if (g() % 3 == 0) {
            // Near the current place (inside the buffer), anywhere, or past the end.
            int64_t to = g() % 2 ? pos - int64_t(g() % 70000) + 35000 : int64_t(g() % 320000);
            if (to < 0) to = 0;
            ASSERT_EQ(difu_seek(to), to);
            pos = to;
        } else if (g() % 4 == 0) {
            // A piece taken where it lies: the right bytes, or nothing read at all.
            uint32_t n = g() % 3000;
            const uint8_t *kus = difu_kus(n);
            if (kus) {
                ASSERT_LE(pos + int64_t(n), int64_t(f.data.size())) << step;
                ASSERT_TRUE(std::equal(kus, kus + n, f.data.begin() + pos)) << step;
                pos += n;
            }
        } else {
            uint32_t n = g() % 4 == 0 ? g() % 100000 : g() % 20;
            int64_t avail = std::max<int64_t>(0, int64_t(f.data.size()) - pos);
            int32_t want = int32_t(std::min<int64_t>(n, avail));
            ASSERT_EQ(difu_read(buf.data(), n), want) << step;
            ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + want, f.data.begin() + pos));
            pos += want;
        }
        ASSERT_EQ(difu_tell(), pos) << step;
    }
}

TEST(DiffileDifu, ByteReadsAreBuffered) {
    Opened f(1000, 1);
    dos_resetfaults();
    uint8_t b;
    for (int i = 0; i < 1000; i++) ASSERT_EQ(difu_read(&b, 1), 1);
    EXPECT_EQ(difu_read(&b, 1), 0);
    EXPECT_LE(dos_calls[DOS_OP_READ], 3);
    difu_seek(500);
    EXPECT_EQ(dos_calls[DOS_OP_SEEK], 0); // still inside the buffer
    ASSERT_EQ(difu_read(&b, 1), 1);
    EXPECT_EQ(b, f.data[500]);
}

TEST(DiffileDifu, FailedReadReportsWhatCame) {
    Opened f(70000, 2);
    dos_resetfaults();
    std::vector<uint8_t> buf(70000);
    dos_failat[DOS_OP_READ] = 2; // the refill after the first 64 KiB
    EXPECT_EQ(difu_read(buf.data(), 70000), 65536);
    dos_failat[DOS_OP_READ] = 3;
    EXPECT_EQ(difu_read(buf.data(), 10), -1);
    dos_resetfaults();
}

} // namespace
