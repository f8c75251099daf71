// FileInfo as 13 bytes, little-endian, byte by byte; the bytes of a record moved.
#include <gtest/gtest.h>

#include "diffile/crc.h"
#include "diffile/format.h"
#include "diffile/prenes.h"
#include "testutil.h"

namespace {

TEST(DiffileFormat, NewFileInfoOfTheWorkedEntry) {
    FileInfo fi{0,
                5,
                {0xC5, 0x73, 0xB1, 0x1A},
                blkcrc32(reinterpret_cast<const uint8_t *>("HELLO"), 5, CRC_START)};
    uint8_t out[FILEINFO_SIZE];
    fileinfo_pack(fi, out);
    // The size 5 and the checksum 0xD1DFB7AB both lie low byte first, so the checksum ends the
    // record as AB B7 DF D1; the four time bytes go in as they stand.
    const tu::Bytes want = {0x00, 0x05, 0x00, 0x00, 0x00, 0xC5, 0x73,
                            0xB1, 0x1A, 0xAB, 0xB7, 0xDF, 0xD1};
    EXPECT_EQ(tu::Bytes(out, out + FILEINFO_SIZE), want);
    // 17 May 1993, 14:30:10: time word 0x73C5, date word 0x1AB1.
    EXPECT_EQ(get16(out + 5), (14 << 11) | (30 << 5) | (10 / 2));
    // Years count from 1980 in the top seven bits: 13 << 9 is 0x1A00, the month adds 0xA0 and the
    // day 0x11, giving 0x1AB1.
    EXPECT_EQ(get16(out + 7), ((1993 - 1980) << 9) | (5 << 5) | 17);

    FileInfo back{};
    fileinfo_unpack(out, back);
    EXPECT_EQ(back.attr, 0);
    EXPECT_EQ(back.size, 5);
    EXPECT_EQ(back.crc, 0xD1DFB7ABu);
    EXPECT_EQ(tu::Bytes(back.ftime, back.ftime + 4), tu::Bytes(out + 5, out + 9));
}

TEST(DiffileFormat, MissingOldFileRecord) {
    uint8_t out[FILEINFO_SIZE];
    fileinfo_pack(fileinfo_missing(), out);
    // No file is told by a size of four FF bytes, -1 when read as signed, so it can't be confused
    // with an empty file, whose size is 0.
    const tu::Bytes want = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(tu::Bytes(out, out + FILEINFO_SIZE), want);
    FileInfo back{};
    fileinfo_unpack(out, back);
    EXPECT_EQ(back.size, MISSING_SIZE);
}

TEST(DiffileFormat, EveryByteSurvivesARoundTrip) {
    // The top byte of both the size and the checksum has its high bit set, so a slip in sign or
    // byte order changes the values.
    const uint8_t in[FILEINFO_SIZE] = {0x21, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xFE,
                                       0xFD, 0xFC, 0x01, 0x02, 0x03, 0x84};
    FileInfo fi{};
    fileinfo_unpack(in, fi);
    EXPECT_EQ(fi.size, INT32_MIN);
    EXPECT_EQ(fi.crc, 0x84030201u);
    uint8_t out[FILEINFO_SIZE];
    fileinfo_pack(fi, out);
    EXPECT_EQ(tu::Bytes(out, out + FILEINFO_SIZE), tu::Bytes(in, in + FILEINFO_SIZE));
}

// Every length a record's bytes can be moved with, at every alignment: exactly those
// bytes arrive, and nothing around them is touched.
TEST(DiffileFormat, RecordBytesMoveExactly) {
    uint8_t from[64];
    // The 64 values all differ and none is 0xEE, so a misplaced or missing byte can't pass for a
    // right one.
    for (int i = 0; i < 64; i++) from[i] = uint8_t(i * 7 + 1);
    for (uint32_t n = 0; n <= 40; n++) {
        for (uint32_t at = 0; at < 8; at++) {
            uint8_t to[64];
            memset(to, 0xEE, sizeof to);
            // The furthest byte written is 7 + 40 - 1 = 46, which leaves filler on the far side to
            // show an overrun.
            prenes(to + at, from + (7 - at), n);
            for (uint32_t i = 0; i < 64; i++) {
                bool inside = i >= at && i < at + n;
                ASSERT_EQ(to[i], inside ? from[7 - at + (i - at)] : 0xEE)
                    << "n " << n << " at " << at;
            }
        }
    }
}

} // namespace
