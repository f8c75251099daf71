// Mode U on hand-made difference files: the records, the listing line, the full log,
// the date and time and the statistics.
#include <functional>
#include <random>

#include "upd_common.h"

using ut::Dif;
using ut::info;
using ut::Upd;

namespace {

struct Rec {
    char kind; // 'n' literal bytes, 'o' tag 01, 's' tag 10, 'l' tag 11
    uint16_t len;
    int32_t shift;
};

// What the records must make of `old`: a shift moves the old position, and the file is
// read from there (from its end when the position is before its start); a record without
// a shift reads on from where the last read stopped. Bytes past the end are zeros.
tu::Bytes apply(const tu::Bytes &old, const std::vector<Rec> &recs, uint32_t seed) {
    tu::Bytes out;
    const int64_t size = int64_t(old.size());
    int64_t pos = 0, at = 0; // the old position; where the file is read
    uint32_t k = seed;
    for (const Rec &r : recs) {
        if (r.kind == 'n') {
            tu::Bytes lit = tu::random_bytes(k++, r.len);
            out.insert(out.end(), lit.begin(), lit.end());
            continue;
        }
        if (r.shift != 0) {
            pos = int32_t(uint32_t(pos) + uint32_t(r.shift));
            at = pos >= 0 ? pos : size;
        }
        for (int i = 0; i < r.len; i++) out.push_back(at < size ? old[size_t(at++)] : 0);
        pos = int32_t(uint32_t(pos) + r.len);
    }
    return out;
}

Dif records(Dif d, const std::vector<Rec> &recs, uint32_t seed) {
    uint32_t k = seed;
    for (const Rec &r : recs) {
        if (r.kind == 'n') d.lit(tu::random_bytes(k++, r.len));
        if (r.kind == 'o') d.old(r.len);
        if (r.kind == 's') d.old16(r.len, int16_t(r.shift));
        if (r.kind == 'l') d.old32(r.len, r.shift);
    }
    return d.end();
}

TEST(UpdateRecords, WorkedExampleWithFullLog) {
    Upd u;
    tu::Bytes old = tu::random_bytes(1, 400);
    tu::write_file(u.o("A.TXT"), old);
    std::vector<Rec> recs = {{'o', 100, 0}, {'n', 3, 0}, {'s', 30, 200}};
    tu::Bytes want = apply(old, recs, 7);
    ASSERT_EQ(want.size(), 133u);
    EXPECT_TRUE(std::equal(want.begin() + 103, want.end(), old.begin() + 300));
    Dif d = records(Dif().entry("A.TXT", info(old), info(want)), recs, 7);
    // The old file keeps the date the test gave it; only a note then.
    auto r = u.run(d, {"-f"});
    EXPECT_EQ(r.rc, 0) << r.log;
    EXPECT_EQ(tu::read_file(u.n("A.TXT")), want);
    EXPECT_NE(r.log.find("00000: shft 0, old 100 from 00000\n"
                         "00064: new 3\n"
                         "00067: shft 200, old 30 from 0012c\n"),
              std::string::npos)
        << r.log;
    // The full-log lines go to the log only.
    EXPECT_EQ(r.out.find("00064: new 3"), std::string::npos);
    EXPECT_EQ(ut::mtime(u.n("A.TXT")), "1993-05-17 14:30:10");
}

TEST(UpdateRecords, WithoutFullLogNoRecordLines) {
    Upd u;
    auto r = u.run(Dif().plain("A.TXT", ut::text("HELLO")));
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.log.find(": new "), std::string::npos);
}

// Shift forms that mode C never writes, and bytes from outside the old file.
TEST(UpdateRecords, ShiftsOfEveryFormAndDirection) {
    const std::vector<std::pair<const char *, std::vector<Rec>>> cases = {
        {"tag 10 back (38 FF)", {{'o', 300, 0}, {'s', 50, -200}}},
        {"tag 10 forward", {{'s', 40, 1000}, {'n', 5, 0}, {'s', 40, 32767}}},
        {"tag 11 forward and back", {{'l', 100, 70000}, {'l', 100, -60000}, {'o', 10, 0}}},
        {"tag 11 shift 0 reads on", {{'o', 20, 0}, {'l', 30, 0}, {'s', 10, 0}}},
        {"tag 10 to -32768", {{'l', 10, 40000}, {'s', 10, -32768}}},
        {"length 0 only moves", {{'s', 0, 500}, {'o', 10, 0}, {'o', 0, 0}, {'n', 1, 0}}},
        {"past the end: zeros", {{'l', 20, 99990}}},
        {"before the start: zeros", {{'s', 20, -50}}},
        {"on from before the start: zeros", {{'s', 20, -25}, {'o', 10, 0}, {'o', 10, 0}}},
    };
    tu::Bytes old = tu::random_bytes(2, 100000);
    for (const auto &[name, recs] : cases) {
        Upd u;
        tu::write_file(u.o("F.BIN"), old);
        tu::Bytes want = apply(old, recs, 3);
        auto r = u.run(records(Dif().entry("F.BIN", info(old), info(want)), recs, 3));
        EXPECT_EQ(r.rc, 0) << name << "\n" << r.log;
        EXPECT_EQ(tu::read_file(u.n("F.BIN")), want) << name;
    }
}

// An old file of a megabyte or more is used where it lies instead of being read into a
// buffer: the same records give the same bytes, from all over it, out to its end and past.
TEST(UpdateRecords, LargeOldFileUsedWhereItLies) {
    tu::Bytes old = tu::random_bytes(6, (3 << 20) + 77);
    const int32_t n = int32_t(old.size()), far = 2 << 20;
    const int32_t at = far + 2 * 16383 - 1000 + 300; // the old position after the first four
    std::vector<Rec> recs = {{'o', 16383, 0}, {'l', 16383, far},        {'s', 300, -1000},
                             {'n', 9, 0},     {'l', 200, n - 100 - at}, {'l', 50, -n}};
    Upd u;
    tu::write_file(u.o("BIG"), old);
    tu::Bytes want = apply(old, recs, 7);
    auto r = u.run(records(Dif().entry("BIG", info(old), info(want)), recs, 7));
    EXPECT_EQ(r.rc, 0) << r.log;
    EXPECT_EQ(tu::read_file(u.n("BIG")), want);
}

// Records as long as the format allows, through the smallest buffer.
TEST(UpdateRecords, LongestRecordsThroughSmallBuffer) {
    Upd u;
    tu::Bytes old = tu::random_bytes(4, 40000);
    tu::write_file(u.o("BIG"), old);
    std::vector<Rec> recs = {{'n', 16383, 0}, {'o', 16383, 0}, {'l', 16383, -10000}};
    tu::Bytes want = apply(old, recs, 5);
    for (const char *b : {"-B4096", "-B65520"}) {
        auto r = u.run(records(Dif().entry("BIG", info(old), info(want)), recs, 5), {b});
        EXPECT_EQ(r.rc, 0) << b << "\n" << r.log;
        EXPECT_EQ(tu::read_file(u.n("BIG")), want) << b;
    }
}

// Data not in the old file comes as a long run of short new-data records (one a search
// cycle), edited text as a long run of short records of both kinds, with shifts of every
// form. Such runs cross the reader's buffer (64 KiB) and the new file's (256 KiB) at every
// offset; one also passes the stored size in its middle. Some shifts lead before the
// start of the old file or past its end, and some records run over its end. The full
// log applies every record through the general path: the rebuilt files and the results
// must be the same with it and without it.
TEST(UpdateRecords, LongRunsOfShortRecords) {
    const uint32_t seed = 77;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 g(seed);
    tu::Bytes old = tu::random_bytes(8, 50000);
    auto new_data = [&](std::vector<Rec> &recs) {
        if (g() % 500 == 0)
            recs.push_back({'l', uint16_t(1 + g() % 3000), int32_t(g() % 40000) - 20000});
        else
            recs.push_back({'n', uint16_t(1 + g() % 24), 0});
    };
    auto text = [&](std::vector<Rec> &recs) {
        uint16_t len = uint16_t(g() % 9 == 0 ? g() % 40 : 1 + g() % 12);
        if (len == 0) return recs.push_back({'s', 0, int32_t(g() % 100)}); // only moves
        switch (g() % 8) {
        case 0:
        case 1:
            return recs.push_back({'n', len, 0});
        case 2:
            return recs.push_back({'o', len, 0});
        case 3:
            return recs.push_back({'s', len, int32_t(g() % 2000) - 1000});
        case 4:
            return recs.push_back({'l', len, int32_t(g() % 100000) - 50000});
        case 5:
            return recs.push_back({'l', len, int32_t(g() % 60000) - 70000}); // often before 0
        case 6:
            return recs.push_back(
                {'l', uint16_t(g() % 300), 50000 - 5}); // far on: often past the end
        default:
            return recs.push_back({'s', len, -int32_t(len)}); // the same bytes again
        }
    };
    const std::vector<std::pair<const char *, std::function<void(std::vector<Rec> &)>>> shapes = {
        {"new data", new_data}, {"edited text", text}};
    for (const auto &[shape, next] : shapes) {
        SCOPED_TRACE(shape);
        std::vector<Rec> recs;
        while (recs.size() < 60000) next(recs);
        tu::Bytes want = apply(old, recs, 9);
        ASSERT_GT(want.size(), size_t(2) << 18); // the new file's buffer fills twice
        tu::Bytes cut(want.begin(), want.begin() + long(want.size() / 2)); // a run passes it
        for (const tu::Bytes *claim : {&want, &cut}) {
            std::vector<int> rcs;
            std::vector<tu::Bytes> files;
            for (bool full : {false, true}) {
                Upd u;
                tu::write_file(u.o("F"), old);
                std::vector<std::string> extra = {"-B4096"};
                if (full) extra.push_back("-f");
                auto r = u.run(records(Dif().entry("F", info(old), info(*claim)), recs, 9), extra);
                rcs.push_back(r.rc);
                files.push_back(tu::read_file(u.n("F")));
            }
            EXPECT_EQ(rcs[0], rcs[1]);
            EXPECT_EQ(files[0], files[1]);
            if (claim == &want) {
                EXPECT_EQ(rcs[0], 0);
                EXPECT_EQ(files[0], want);
            } else {
                EXPECT_NE(rcs[0], 0);
            }
        }
    }
}

// Sums below and above the stored size, alone and with an entry after.
TEST(UpdateRecords, RecordsNotAddingUpToTheSize) {
    tu::Bytes body = tu::random_bytes(6, 30);
    tu::Bytes good = ut::text("GOOD");
    FileInfo claims20 = info(tu::Bytes(body.begin(), body.begin() + 20));
    {
        Upd u; // less: the terminator ends it, the size check tells
        FileInfo nov = info(body);
        auto r = u.run(Dif()
                           .entry("A", fileinfo_missing(), nov)
                           .lit(tu::Bytes(body.begin(), body.begin() + 20))
                           .end());
        EXPECT_EQ(r.rc, 15);
        EXPECT_NE(r.log.find("!!! Chyba CRC noveho suboru \n"
                             "!!! Nesuhlasi velkost noveho suboru, ma byt 30 \n"),
                  std::string::npos)
            << r.log;
    }
    {
        Upd u; // more, at the end of the file: the terminator stands where a mark is due
        auto r = u.run(Dif()
                           .entry("A", fileinfo_missing(), claims20)
                           .lit(tu::Bytes(body.begin(), body.begin() + 10))
                           .lit(tu::Bytes(body.begin() + 10, body.end()))
                           .end());
        EXPECT_EQ(r.rc, 8) << r.log;
        EXPECT_EQ(tu::read_file(u.n("A")), body); // the passing record is written whole
        EXPECT_NE(r.log.find("ma byt 20 \n!!! Predcasny koniec rozdieloveho suboru\n"),
                  std::string::npos)
            << r.log;
    }
    {
        Upd u; // more, another entry after: resynchronised onto its mark
        auto r =
            u.run(Dif().entry("A", fileinfo_missing(), claims20).lit(body).end().plain("B", good));
        EXPECT_EQ(r.rc, 9) << r.log;
        EXPECT_NE(r.log.find("!!! Chybna znacka suboru, pokusim sa synchronizovat\n"
                             "Synchronizacia uspesna!\nB   "),
                  std::string::npos)
            << r.log;
        EXPECT_EQ(tu::read_file(u.n("B")), good);
    }
}

TEST(UpdateRecords, EmptyFileAndZeroLengthRecordInIt) {
    Upd u;
    Dif d;
    d.plain("E", {});
    d.entry("Z", fileinfo_missing(), info({})).old16(0, 5).end();
    auto r = u.run(d);
    EXPECT_EQ(r.rc, 0) << r.log;
    EXPECT_TRUE(tu::exists(u.n("E")));
    EXPECT_TRUE(tu::read_file(u.n("Z")).empty());
    EXPECT_EQ(ut::mtime(u.n("E")), "1993-05-17 14:30:10");
}

TEST(UpdateListing, LineLayout) {
    Upd u;
    Dif d;
    d.entry("A.TXT", fileinfo_missing(),
            info(ut::text("1234567"), ut::dostime(1980, 1, 3, 9, 5, 0)))
        .lit(ut::text("1234567"))
        .end();
    d.plain("SUB\\A.TXT", ut::text("HELLO"));
    d.plain(std::string(25, 'L'), {});
    auto r = u.run(d);
    EXPECT_EQ(r.rc, 0) << r.log;
    EXPECT_NE(r.out.find("A.TXT                  3.01.1980  9:05           7\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.log.find("SUB\\A.TXT             17.05.1993 14:30           5\n"),
              std::string::npos);
    EXPECT_NE(r.log.find(std::string(25, 'L') + "  17.05.1993 14:30           0\n"),
              std::string::npos);
}

TEST(UpdateListing, ControlCharactersPrintAsQuestionMarks) {
    Upd u;
    auto r = u.run(Dif().plain("A\x01\x1b"
                               "B",
                               ut::text("x")));
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("A??B  "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(tu::read_text(u.n("A\x01\x1b"
                                "B")),
              "x");
}

// A path longer than 254 characters is refused like any path that may not be used: the
// listing line shows its first 254, nothing is made (not under the cut name either), its
// records are read and dropped, and the next entry is read as usual. 254 are kept.
TEST(UpdateListing, PathOver254IsRefused) {
    Upd u;
    std::string p254(254, 'p'), p255(255, 'p'), p300(300, 'p');
    auto r = u.run(
        Dif().plain(p300, ut::text("abc")).plain(p255, ut::text("de")).plain("B", ut::text("b")));
    EXPECT_EQ(r.rc, 13) << r.log;
    EXPECT_NE(r.out.find(p254 +
                         "  17.05.1993 14:30           3\n"
                         "!!! Cesta '" +
                         p254 + "' je pridlha, subor sa preskoci\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ut::count(r.out, "je pridlha"), 2u);
    EXPECT_FALSE(tu::exists(u.n(p254)));
    EXPECT_EQ(tu::read_text(u.n("B")), "b");
    auto k = u.run(Dif().plain(p254, ut::text("abc")));
    EXPECT_EQ(k.rc, 0) << k.log;
    EXPECT_EQ(tu::read_text(u.n(p254)), "abc");
}

TEST(UpdateStatistics, StoredSizesAndDifferenceFileLength) {
    Upd u;
    tu::Bytes old = tu::random_bytes(8, 1000);
    tu::write_file(u.o("A"), old);
    FileInfo sta = info(old);
    sta.size = 1000;
    Dif d;
    d.entry("A", sta, info(tu::Bytes(old.begin(), old.begin() + 600))).old(600).end();
    d.plain("B", tu::random_bytes(9, 77));
    auto r = u.run(d);
    EXPECT_EQ(r.rc, 0) << r.log;
    EXPECT_NE(r.log.find("Nove data:          677 byte v 2 suboroch\n"
                         "Stare data:        1000 byte\n"
                         "Rozdiely:  " +
                         std::string(12 - std::to_string(d.b.size()).size(), ' ') +
                         std::to_string(d.b.size()) + " byte\n"),
              std::string::npos)
        << r.log;
}

TEST(UpdateStatistics, SignatureAloneIsAnEmptyRun) {
    Upd u;
    auto r = u.run(Dif());
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.log.find("Nove data:            0 byte v 0 suboroch\n"), std::string::npos);
    EXPECT_NE(r.log.find("Rozdiely:             2 byte\n"), std::string::npos);
}

} // namespace
