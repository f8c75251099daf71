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

// Pieces read ahead for a batch are the reads the refills would have made: the same
// bytes at the same places, as many reads in the same order, and a read ahead that fails
// is reported by the refill that comes to it, the bytes before it read as they came.
// Each case reads on the same way with and without the reads ahead (moving on over
// what they made lie there as a read of that many bytes would), to the end of the file.
struct Citanie {
    std::vector<int32_t> got; // what every read returned (-1: a failed one)
    tu::Bytes bytes;          // what came
    long calls;               // reads of the file
};

Citanie citaj_tak(uint32_t seed, long fail, bool vopred) {
    Opened f(300000, 7);
    dos_resetfaults();
    dos_failat[DOS_OP_READ] = fail;
    std::mt19937 g(seed);
    Citanie c;
    std::vector<uint8_t> buf(40000);
    for (int step = 0; step < 60 && difu_tell() < int64_t(f.data.size()); step++) {
        uint32_t n = 1 + (g() % 3 == 0 ? g() % 40000 : g() % 300);
        if (vopred && step % 7 == 3) {
            const uint8_t *od;
            uint32_t chcem = g() % 200000, preskoc = g() % 2 ? 0 : n / 2;
            uint32_t m = difu_zasob(0, chcem, &od);
            uint32_t m2 = preskoc <= m ? difu_zasob(preskoc, chcem, &od) + preskoc : m;
            EXPECT_EQ(m2, m) << "the bytes behind are those before, read on";
            uint32_t k = std::min(n, m);
            int64_t at = difu_tell();
            EXPECT_TRUE(std::equal(od - (preskoc <= m ? preskoc : 0),
                                   od - (preskoc <= m ? preskoc : 0) + k, f.data.begin() + at));
            difu_posun(k);
            c.got.push_back(int32_t(k));
            c.bytes.insert(c.bytes.end(), f.data.begin() + at, f.data.begin() + at + k);
            n -= k;
            if (n == 0) continue;
        }
        int32_t r = difu_read(buf.data(), n);
        c.got.push_back(r);
        if (r > 0) c.bytes.insert(c.bytes.end(), buf.begin(), buf.begin() + r);
    }
    for (int32_t r = -1; r != 0;) { // to the end: every piece read ahead is then taken
        r = difu_read(buf.data(), uint32_t(buf.size()));
        if (r > 0) c.bytes.insert(c.bytes.end(), buf.begin(), buf.begin() + r);
    }
    c.calls = dos_calls[DOS_OP_READ];
    dos_resetfaults();
    return c;
}

TEST(DiffileDifu, ReadsAheadAreTheRefillsReads) {
    for (long fail : {0L, 1L, 2L, 3L, 5L}) {
        for (uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE("fail " + std::to_string(fail) + " seed " + std::to_string(seed));
            Citanie a = citaj_tak(seed, fail, false), b = citaj_tak(seed, fail, true);
            // The same bytes from the same places, with as many reads, the failed one among
            // them (a failed read loses nothing: the next one reads those bytes).
            EXPECT_TRUE(a.bytes == b.bytes);
            EXPECT_EQ(a.calls, b.calls);
        }
    }
}

} // namespace
