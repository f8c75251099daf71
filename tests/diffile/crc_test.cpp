// The file checksum: worked values, chunk sizes, fast form against the bitwise one.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "diffile/crc.h"
#include "diffile/crc_fold.h"
#include "diffile/ladenie.h"
#include "dos/dos.h"
#include "dos/dos_test.h"
#include "testutil.h"

namespace {

uint32_t crc_of(const std::string &s) {
    return blkcrc32(reinterpret_cast<const uint8_t *>(s.data()), uint32_t(s.size()), CRC_START);
}

TEST(DiffileCrc, WorkedValues) {
    EXPECT_EQ(crc_of(""), 0xFFFFFFFFu);
    EXPECT_EQ(crc_of("a"), 0xA9FDDE69u);
    EXPECT_EQ(crc_of("abc"), 0x06043811u);
    EXPECT_EQ(crc_of("HELLO"), 0xD1DFB7ABu); // the checksum of the documented entry
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(blkcrc32_bitwise(abc, 3, CRC_START), 0x06043811u);
    EXPECT_EQ(blkcrc32_bitwise(abc, 0, 0x12345678u), 0x12345678u);
}

class DiffileCrcForms : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override { ladenie.crc_siroko = GetParam(); }
    void TearDown() override { ladenie_reset(); }
};

INSTANTIATE_TEST_SUITE_P(Registers, DiffileCrcForms, ::testing::Values(1, 0),
                         [](const auto &info) { return info.param ? "Wide" : "Narrow"; });

TEST_P(DiffileCrcForms, FastFormEqualsBitwiseOnRandomBlocks) {
    const uint32_t seed = 20240517;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 g(seed);
    tu::Bytes data = tu::random_bytes(seed, 70000);
    std::vector<uint32_t> lengths = {0,   1,   2,   3,   4,   5,    7,    8,     9,     15,   16,
                                     17,  63,  64,  65,  255, 256,  257,  319,   320,   383,  384,
                                     447, 448, 511, 512, 513, 1000, 4096, 49152, 65535, 70000};
    for (int i = 0; i < 200; i++) lengths.push_back(g() % 300);
    for (int i = 0; i < 100; i++) lengths.push_back(g() % 3000);
    for (uint32_t len : lengths) {
        uint32_t start = g();
        uint32_t off = uint32_t(g() % (data.size() - len + 1)); // unaligned starts too
        EXPECT_EQ(blkcrc32(data.data() + off, len, start),
                  blkcrc32_bitwise(data.data() + off, len, start))
            << "len " << len << " start " << start << " off " << off;
    }
}

TEST(DiffileCrc, RegisterRunsOnAcrossBlocks) {
    tu::Bytes data = tu::random_bytes(3, 1000);
    uint32_t whole = blkcrc32(data.data(), 1000, CRC_START);
    uint32_t r = blkcrc32(data.data(), 333, CRC_START);
    EXPECT_EQ(blkcrc32(data.data() + 333, 667, r), whole);
}

// Pieces summed apart from 0 and joined give the register of the whole, for every split
// of a block into up to five pieces, empty pieces and the whole register's start included.
TEST(DiffileCrc, PiecesSummedApartJoinToTheWhole) {
    std::mt19937 g(77);
    tu::Bytes data = tu::random_bytes(9, 3 << 20);
    for (int round = 0; round < 60; round++) {
        uint32_t len = round < 4 ? uint32_t(data.size()) >> (3 * round) : uint32_t(g() % 5000);
        uint32_t start = round % 2 ? CRC_START : uint32_t(g());
        std::vector<uint32_t> cuts = {0, len};
        for (int k = int(g() % 5); k > 0; k--) cuts.push_back(uint32_t(g() % (len + 1)));
        std::sort(cuts.begin(), cuts.end());
        uint32_t joined = start;
        for (size_t i = 0; i + 1 < cuts.size(); i++) {
            uint32_t n = cuts[i + 1] - cuts[i];
            joined = crc_spoj(joined, blkcrc32(data.data() + cuts[i], n, 0), n);
        }
        EXPECT_EQ(joined, blkcrc32(data.data(), len, start)) << "round " << round << " len " << len;
    }
}

// A block in memory summed in parts side by side gives the one register of the whole,
// for sizes that make one part, several, and parts of unequal length.
TEST(DiffileCrc, BlockInMemorySummedInPartsEqualsTheWhole) {
    tu::Bytes data = tu::random_bytes(12, (17 << 20) + 3);
    for (int64_t len : {int64_t(0), int64_t(1), int64_t(70000), int64_t(4) << 20,
                        (int64_t(9) << 20) + 7, int64_t(data.size())})
        EXPECT_EQ(crc_pamat(data.data(), len), blkcrc32(data.data(), uint32_t(len), CRC_START))
            << "len " << len;
}

class DiffileFcrc : public testing::Test {
  protected:
    tu::TempDir t;
    uint8_t buf[49152];
    void TearDown() override { dos_resetfaults(); }
    int open_with(const tu::Bytes &content) {
        tu::write_file(t / "f.bin", content);
        return dos_open((t / "f.bin").c_str());
    }
};

TEST_F(DiffileFcrc, ChunkSizeDoesNotMatter) {
    const uint32_t seed = 99;
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (size_t n : {size_t(0), size_t(1), size_t(4096), size_t(49152), size_t(100003)}) {
        tu::Bytes content = tu::random_bytes(seed, n);
        uint32_t want = blkcrc32_bitwise(content.data(), uint32_t(n), CRC_START);
        int h = open_with(content);
        ASSERT_GE(h, 0);
        for (uint16_t chunk : {uint16_t(1), uint16_t(7), uint16_t(4096), uint16_t(49152)}) {
            if (n > 5000 && chunk == 1) continue;
            dos_seek(h, int64_t(n / 2)); // the position at entry does not matter
            EXPECT_EQ(fcrc32(h, buf, chunk), want) << "size " << n << " chunk " << chunk;
            EXPECT_EQ(crc_readerr, 0);
            EXPECT_EQ(dos_tell(h), int64_t(n));
        }
        dos_close(h);
    }
}

TEST_F(DiffileFcrc, WorkedValuesThroughAFile) {
    for (const auto &[text, want] : {std::pair<std::string, uint32_t>{"", 0xFFFFFFFF},
                                     {"a", 0xA9FDDE69},
                                     {"abc", 0x06043811}}) {
        int h = open_with(tu::Bytes(text.begin(), text.end()));
        EXPECT_EQ(fcrc32(h, buf, 7), want) << text;
        dos_close(h);
    }
}

TEST_F(DiffileFcrc, FailedReadEndsTheSumAndIsFlagged) {
    tu::Bytes content = tu::random_bytes(5, 10000);
    int h = open_with(content);
    dos_resetfaults();
    dos_failat[DOS_OP_READ] = 2; // the second read of the file fails
    EXPECT_EQ(fcrc32(h, buf, 4096), blkcrc32_bitwise(content.data(), 4096, CRC_START));
    EXPECT_EQ(crc_readerr, 1);
    dos_resetfaults();
    EXPECT_EQ(fcrc32(h, buf, 4096), blkcrc32_bitwise(content.data(), 10000, CRC_START));
    EXPECT_EQ(crc_readerr, 0);
    dos_close(h);

    // Not an open file: the first read fails, which gives the empty file's value.
    EXPECT_EQ(fcrc32(-1, buf, 4096), 0xFFFFFFFFu);
    EXPECT_EQ(crc_readerr, 1);
}

// A file of `size` bytes read whole with the length `len` the caller took before: stav
// as the read tells it (1 the file as it was, 0 it changed).
struct ReadCase {
    size_t size;
    int64_t len;
    int stav;
};

// The whole-file read: the file as it is now against the length taken before, across
// the pieces it is read in (256 KiB), and a read that fails in the second piece.
TEST_F(DiffileFcrc, WholeFileReadTellsAFileThatChanged) {
    const size_t piece = 256 << 10;
    const ReadCase cases[] = {{0, 0, 1},
                              {1, 1, 1},
                              {piece, int64_t(piece), 1},
                              {piece + 1, int64_t(piece) + 1, 1},
                              {3 * piece + 77, int64_t(3 * piece) + 77, 1},
                              {1000, 1001, 0}, // shrank
                              {1000, 999, 0},  // grew
                              {piece, int64_t(piece) - 1, 0},
                              {2 * piece, int64_t(2 * piece) + 5, 0}};
    std::vector<uint8_t> into(4 * piece);
    for (const ReadCase &c : cases) {
        tu::Bytes content = tu::random_bytes(uint32_t(c.size), c.size);
        int h = open_with(content);
        dos_seek(h, int64_t(c.size / 2)); // read from the first byte whatever the position
        int stav = 7;
        uint32_t crc = fcrc32_cely(h, into.data(), c.len, &stav);
        EXPECT_EQ(stav, c.stav) << "size " << c.size << " len " << c.len;
        EXPECT_EQ(crc_readerr, 0);
        if (c.stav == 1) {
            EXPECT_EQ(crc, blkcrc32_bitwise(content.data(), uint32_t(c.size), CRC_START));
            EXPECT_TRUE(std::equal(content.begin(), content.end(), into.begin()));
        }
        dos_close(h);
    }

    tu::Bytes content = tu::random_bytes(8, 2 * piece);
    int h = open_with(content);
    dos_resetfaults();
    dos_failat[DOS_OP_READ] = 2;
    int stav = 7;
    EXPECT_EQ(fcrc32_cely(h, into.data(), int64_t(content.size()), &stav),
              blkcrc32_bitwise(content.data(), uint32_t(piece), CRC_START));
    EXPECT_EQ(stav, -1);
    EXPECT_EQ(crc_readerr, 1);
    dos_close(h);
}

// The whole file read by parts side by side, into memory or through pieces of the parts'
// own: what the one read tells, for files of one part and of several (2 MiB each at least,
// of unequal length), files that shrank or grew, and a read that fails in a part after the
// first; the handle's position stays.
TEST_F(DiffileFcrc, WholeFileReadByPartsTellsWhatOneReadTells) {
    const size_t mib = 1 << 20, velky = 5 * mib + 3;
    const ReadCase cases[] = {{0, 0, 1},
                              {1000, 1000, 1},
                              {velky, int64_t(velky), 1},
                              {9 * mib + 7, int64_t(9 * mib) + 7, 1},
                              {1000, 1001, 0},                // shrank
                              {1000, 999, 0},                 // grew
                              {velky, int64_t(velky) + 1, 0}, // the last part is a byte short
                              {velky, int64_t(velky) - 1, 0}, // a byte past the end
                              {velky, int64_t(velky) + int64_t(3 * mib), 0}}; // parts after the end
    std::vector<uint8_t> into(13 * mib);
    for (const ReadCase &c : cases) {
        tu::Bytes content = tu::random_bytes(uint32_t(c.size), c.size);
        int h = open_with(content);
        dos_seek(h, int64_t(c.size / 2));
        int stav = 7;
        uint32_t crc = fcrc32_sucasne(h, into.data(), c.len, &stav);
        EXPECT_EQ(stav, c.stav) << "size " << c.size << " len " << c.len;
        EXPECT_EQ(crc_readerr, 0);
        EXPECT_EQ(dos_tell(h), int64_t(c.size / 2));
        if (c.stav == 1) {
            EXPECT_EQ(crc, blkcrc32(content.data(), uint32_t(c.size), CRC_START));
            EXPECT_TRUE(std::equal(content.begin(), content.end(), into.begin()));
        }
        uint32_t kusmi = 7;
        EXPECT_EQ(fcrc32_kusmi(h, c.len, &kusmi), c.stav == 1) << "size " << c.size;
        if (c.stav == 1) {
            EXPECT_EQ(kusmi, crc);
        }
        EXPECT_EQ(dos_tell(h), int64_t(c.size / 2));
        dos_close(h);
    }

    tu::Bytes content = tu::random_bytes(8, velky);
    int h = open_with(content);
    dos_readat_zle = int64_t(3 * mib) + 5;
    int stav = 7;
    fcrc32_sucasne(h, into.data(), int64_t(velky), &stav);
    EXPECT_EQ(stav, -1);
    EXPECT_EQ(crc_readerr, 1);
    uint32_t kusmi = 7;
    EXPECT_FALSE(fcrc32_kusmi(h, int64_t(velky), &kusmi));
    dos_readat_zle = -1;
    dos_close(h);
}

} // namespace
