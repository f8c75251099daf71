// The worked examples of the difference file and of the encoder, made by the real
// program from files in temporary trees and compared byte for byte.
#include "create/create_common.h"

using tc::Strom;
using Bytes = tu::Bytes;
using List = std::vector<std::string>;

namespace {

Bytes text(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

// Runs the binary on one file "F" of the NEW tree, with `old` as the OLD tree's "F"
// unless `has_old` is false; returns its entry, checked to rebuild the new file.
dr::Entry jeden(Strom &s, const Bytes &nov, const Bytes *old,
                const std::vector<std::string> &extra = {}) {
    tu::write_file(s.nov + "/F", nov);
    // A null `old` leaves the OLD tree without the file, while a pointer to empty bytes creates a
    // file of length 0; the entry tells them apart by `sta.size`, -1 against 0.
    if (old) tu::write_file(s.old + "/F", *old);
    tu::RunResult r = s.run(extra);
    // EXPECT and not ASSERT, because the fatal form needs a function that returns void.
    EXPECT_EQ(r.status, 0) << r.out;
    dr::Entry e = tc::jediny(s);
    bool ok = false;
    EXPECT_EQ(dr::rebuild(e, old ? *old : Bytes{}, &ok), nov);
    EXPECT_TRUE(ok);
    return e;
}

} // namespace

TEST(CreateFormat, HelloEntryIsTheDocumentedFortyNineBytes) {
    Strom s;
    tu::write_text(s.nov + "/SUB/A.TXT", "HELLO");
    // The time is set after the write, which would otherwise replace it. DOS keeps seconds in
    // steps of two, so the tests use even ones.
    tu::set_mtime(s.nov + "/SUB/A.TXT", 1993, 5, 17, 14, 30, 10);
    tu::RunResult r = s.run();
    ASSERT_EQ(r.status, 0) << r.out;
    // The 49 bytes of the entry add up as mark 4, path 9 and its zero, old FileInfo 13, new
    // FileInfo 13, record 2 + 5, end word 2. Numbers lie low byte first, so the size 5 is 05 00 00
    // 00. The missing old file has size -1, four bytes of FF, and zeros for the rest.
    Bytes want = {0x44, 0x46,                                                       // DF
                  0x12, 0x35, 0x7A, 0xD0,                                           // mark
                  'S',  'U',  'B',  '\\', 'A',  '.',  'T',  'X',  'T',  0,          // path
                  0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0, 0, 0, 0, // sta
                  0x00, 0x05, 0x00, 0x00, 0x00, 0xC5, 0x73, 0xB1, 0x1A,             // nov
                  0xAB, 0xB7, 0xDF, 0xD1,                                           //
                  0x05, 0x00, 'H',  'E',  'L',  'L',  'O',                          // record
                  0x00, 0x00};                                                      // end
    EXPECT_EQ(tu::read_file(s.dif), want);
    EXPECT_EQ(want.size(), 2u + 49u);
}

TEST(CreateFormat, EmptyNewTreeGivesTheSignatureAlone) {
    Strom s;
    tu::make_dirs(s.nov + "/empty/deeper"); // empty directories leave no trace
    // The walk follows the NEW tree, so a file that exists just in OLD gives no entry.
    tu::write_text(s.old + "/gone.txt", "only in the old tree");
    // Longer than the result on purpose: if the file were overwritten without being truncated, its
    // old tail would remain after "DF".
    tu::write_text(s.dif, "an older file of the same name, longer than two bytes");
    tu::RunResult r = s.run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tu::read_file(s.dif), text("DF"));
    EXPECT_NE(s.logtext().find(tc::statistika("Rozdiely:  ", 2)), std::string::npos);
    EXPECT_NE(s.logtext().find(tc::statistika("Nove data: ", 0) + " v 0 suboroch\n"),
              std::string::npos);
}

TEST(CreateFormat, EmptyFileHasNoRecordAndThirtyFourBytes) {
    Strom s;
    dr::Entry e = jeden(s, {}, nullptr);
    EXPECT_EQ(e.path, "F");
    // Mark 4, path "F" and its zero 2, two FileInfos of 13 each and the end word 2 make 34.
    EXPECT_EQ(e.size, 34u);
    EXPECT_TRUE(e.records.empty());
    EXPECT_EQ(e.sta.size, -1);
    EXPECT_EQ(e.nov.size, 0);
    // No byte passes through the checksum, so it keeps its starting value.
    EXPECT_EQ(e.nov.crc, 0xFFFFFFFFu);
}

TEST(CreateFormat, OldAndNewFileInfoDescribeBothFiles) {
    Strom s;
    // Different lengths and contents, so that swapped FileInfos or swapped totals in the log would
    // show.
    Bytes old = text("abc"), nov = text("a");
    tu::write_file(s.old + "/F", old);
    tu::set_mtime(s.old + "/F", 2001, 2, 3, 4, 5, 6);
    tu::write_file(s.nov + "/F", nov);
    tu::set_mtime(s.nov + "/F", 1993, 5, 17, 14, 30, 10);
    ASSERT_EQ(s.run().status, 0);
    dr::Entry e = tc::jediny(s);
    EXPECT_EQ(e.sta.attr, 0);
    EXPECT_EQ(e.sta.size, 3);
    EXPECT_EQ(e.sta.crc, 0x06043811u);
    // Time word first, then date word, both low byte first: 4 hours, 5 minutes and 6 / 2 = 3 give
    // 0x20A3; year 2001 - 1980 = 21, month 2 and day 3 give 0x2A43.
    const uint8_t oldtime[4] = {0xA3, 0x20, 0x43, 0x2A}; // 04:05:06, 3 Feb 2001
    EXPECT_EQ(Bytes(e.sta.ftime, e.sta.ftime + 4), Bytes(oldtime, oldtime + 4));
    EXPECT_EQ(e.nov.size, 1);
    EXPECT_EQ(e.nov.crc, 0xA9FDDE69u);
    std::string log = s.logtext();
    EXPECT_NE(log.find(tc::statistika("Nove data: ", 1) + " v 1 suboroch\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find(tc::statistika("Stare data:", 3) + "\n"), std::string::npos);
}

TEST(CreateEncoder, NoOldFileCutsRecordsAt16383AndAtBufferEnds) {
    Strom s;
    dr::Entry e = jeden(s, tu::random_bytes(1, 60000), nullptr);
    // A record holds at most 16383 bytes. Three of them cover 49149, the "new 3" fills the buffer
    // of 49152, and 60000 - 49152 = 10848 remain for the second buffer.
    EXPECT_EQ(dr::list(e), (List{"new 16383", "new 16383", "new 16383", "new 3", "new 10848"}));
    EXPECT_EQ(e.sta.size, -1);
}

TEST(CreateEncoder, EmptyOldFileEndsACycleEveryVelpreBytes) {
    Strom s;
    Bytes empty;
    dr::Entry e = jeden(s, text("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), &empty);
    // An old file that exists but is empty still takes the search path, where a cycle without a
    // match ends after 10 bytes by default: 26 = 10 + 10 + 6. Without an old file these bytes
    // would not be cut at 10.
    EXPECT_EQ(dr::list(e), (List{"new 10", "new 10", "new 6"}));
    EXPECT_EQ(e.sta.size, 0);
    EXPECT_EQ(e.sta.crc, 0xFFFFFFFFu);
}

TEST(CreateEncoder, EqualSmallFiles) {
    struct Case {
        std::string data;
        List want;
        // The expected tail of the difference file, which is the last record and the zero end
        // word. For 26 equal bytes the record word is 0x401A: 0x4000 marks a copy from the old
        // file and 0x1A is the length. Three equal bytes are too few for a match, so "ABC" is
        // stored as data.
        Bytes words;
    } cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", {"old 26"}, {0x1A, 0x40, 0, 0}},
        {"ABCD", {"old 4"}, {0x04, 0x40, 0, 0}},
        {"ABC", {"new 3"}, {0x03, 0x00, 'A', 'B', 'C', 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        Strom s;
        Bytes b = text(c.data);
        dr::Entry e = jeden(s, b, &b);
        EXPECT_EQ(dr::list(e), c.want);
        Bytes file = tu::read_file(s.dif);
        // Just the tail is compared, since the FileInfos before it hold the time at which the
        // files were written.
        EXPECT_EQ(Bytes(file.end() - long(c.words.size()), file.end()), c.words);
    }
}

TEST(CreateEncoder, EqualFilesOf100000BytesWithTheDefaults) {
    const uint32_t seed = 100000;
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Without repeated runs of 5 bytes a match has a single possible place in the old file, which
    // makes the list of records predictable.
    Bytes b = tc::unikatne(seed, 100000, 5);
    ASSERT_FALSE(tc::opakuje_sa(b, 5));
    Strom s;
    dr::Entry e = jeden(s, b, &b, {"-f"});
    // Each buffer of 49152 ends with the few bytes left after three full copies, too short to
    // match. A shift counts from the end of the previous copy: the third ends at 49149, the next
    // starts at 49153 after "new 3" and "new 1", hence +4. The last starts at 98305 after a copy
    // that ended at 98302, hence +3.
    EXPECT_EQ(dr::list(e),
              (List{"old 16383", "old 16383", "old 16383", "new 3", "new 1", "old 16383 +4/16",
                    "old 16383", "old 16383", "new 2", "new 1", "old 1695 +3/16"}));
    std::string log = s.logtext();
    for (const char *line : {"\n00000: shft 0, old 16383 from 00000\n", "\n0bffd: new 3\n",
                             "\n0c001: shft 4, old 16383 from 0c001\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(CreateEncoder, SwappedHalvesWithSmallBuffersMoveTheWindowBothWays) {
    const uint32_t seed = 4096;
    SCOPED_TRACE("seed " + std::to_string(seed));
    Bytes old = tc::unikatne(seed, 8192, 4);
    ASSERT_FALSE(tc::opakuje_sa(old, 4));
    Bytes a = tc::kus(old, 0, 4096), b = tc::kus(old, 4096, 4096);
    Strom s;
    dr::Entry e = jeden(s, tc::spoj(b, a), &old, {"-B4096", "-f"});
    // The second half of OLD comes first. Its first byte goes as data and the copy starts at 4097,
    // reaching 8192; the other half then continues from old offset 1, and 1 - 8192 = -8191.
    EXPECT_EQ(dr::list(e), (List{"new 1", "old 4095 +4097/16", "new 1", "old 4095 -8191/16"}));
    // The log lines of the records, in the order of the records.
    std::string log = s.logtext();
    std::string want = "00000: new 1\n"
                       "00001: shft 4097, old 4095 from 01001\n"
                       "01000: new 1\n"
                       "01001: shft -8191, old 4095 from 00001\n";
    // The name line is part of the search, so a record line logged before "new 1" would fail the
    // test.
    EXPECT_NE(log.find("  F\n" + want), std::string::npos) << log;
}

TEST(CreateEncoder, ForwardAndBackwardSearchFindLongShiftsInOneWindow) {
    const uint32_t seed = 49152;
    SCOPED_TRACE("seed " + std::to_string(seed));
    Bytes old = tc::unikatne(seed, 49152, 4);
    ASSERT_FALSE(tc::opakuje_sa(old, 4));
    // The old file is exactly one default buffer long, so both pieces lie in the same window and
    // the long shifts come from the search alone.
    Bytes x = tc::kus(old, 0, 40000), y = tc::kus(old, 40000, 9152);
    Strom s;
    dr::Entry e = jeden(s, tc::spoj(y, x), &old);
    // +40000 and -49152 do not fit in 16 signed bits, so both use the 32-bit form. The copies that
    // follow continue where the last one ended and need no shift: 16383 + 16383 + 7234 = 40000.
    EXPECT_EQ(dr::list(e),
              (List{"old 9152 +40000/32", "old 16383 -49152/32", "old 16383", "old 7234"}));
}

TEST(CreateEncoder, ShiftFormsAtTheirBounds) {
    const uint32_t seed = 32768;
    SCOPED_TRACE("seed " + std::to_string(seed));
    Bytes old = tc::unikatne(seed, 49152, 5);
    ASSERT_FALSE(tc::opakuje_sa(old, 5));
    struct Case {
        size_t first;
        List want;
    } cases[] = {
        {32767, {"old 100 +32767/16", "old 100 -32768/16"}},
        {32768, {"old 100 +32768/32", "old 100 -32769/32"}},
    };
    for (const Case &c : cases) {
        Strom s;
        // 100 bytes from `first`, then 100 bytes that lie 32768 (32769) before their end.
        size_t second = c.first + 100 - (c.first == 32767 ? 32768 : 32769);
        Bytes nov = tc::spoj(tc::kus(old, c.first, 100), tc::kus(old, second, 100));
        dr::Entry e = jeden(s, nov, &old);
        EXPECT_EQ(dr::list(e), c.want);
    }
}

TEST(CreateEncoder, UnmatchedBytesBeforeAMatchComeFirstInRecordsAndLog) {
    const uint32_t seed = 7;
    SCOPED_TRACE("seed " + std::to_string(seed));
    Bytes old = tc::unikatne(seed, 1000, 4);
    Bytes nov = tc::spoj(text("+++"), old); // "+++" cannot start a match
    Strom s;
    dr::Entry e = jeden(s, nov, &old, {"-f"});
    // Data records do not move the position in the old file, so the copy after "new 3" still
    // starts at old offset 0 and carries no shift.
    EXPECT_EQ(dr::list(e), (List{"new 3", "old 1000"}));
    EXPECT_NE(s.logtext().find("00000: new 3\n00003: shft 0, old 1000 from 00000\n"),
              std::string::npos);
}
