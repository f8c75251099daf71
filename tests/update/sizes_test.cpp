// Stated sizes that mode C can never write, and a stated size near 2^32 that the count of
// the new file's bytes must not wrap past.
#include "upd_common.h"

using ut::Dif;
using ut::info;
using ut::Upd;

namespace {

const std::string DAMAGED = "' je poskodeny (velkost 2 GB alebo viac), subor sa preskoci\n";

// A damaged entry: its listing line and the message, code 9, nothing made for it, its
// records read and dropped, the next entry rebuilt, not counted in the statistics.
TEST(UpdateSizes, SizesModeCCannotWriteMarkTheEntryDamaged) {
    struct Case {
        uint32_t old_size, new_size;
        bool damaged;
    } cases[] = {
        {0xFFFFFFFF, 0x80000000, true},  // a new size of 2 GiB
        {0xFFFFFFFF, 0xFFFFFFFF, true},  // the new size as -1
        {0x80000000, 3, true},           // an old size of 2 GiB
        {0xFFFFFFFE, 3, true},           // an old size of -2
        {0xFFFFFFFF, 0x7FFFFFFF, false}, // the largest new size, no old file
        {0x7FFFFFFF, 3, false},          // the largest old size
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.old_size) + " " + std::to_string(c.new_size));
        Upd u;
        FileInfo sta = fileinfo_missing(), nov = info(ut::text("abc"));
        sta.size = int32_t(c.old_size);
        nov.size = int32_t(c.new_size);
        Dif d;
        d.entry("A", sta, nov).lit(ut::text("abc")).end();
        d.plain("B", ut::text("b"));
        auto r = u.run(d);
        EXPECT_EQ(tu::read_text(u.n("B")), "b");
        EXPECT_EQ(r.out.find("Chybna znacka"), std::string::npos) << r.out;
        if (c.damaged) {
            EXPECT_EQ(r.rc, 9) << r.out;
            EXPECT_NE(r.out.find("\n!!! Zaznam suboru 'A" + DAMAGED + "B  "), std::string::npos)
                << r.out;
            EXPECT_FALSE(tu::exists(u.n("A")));
            EXPECT_EQ(r.out.find("minuleho"), std::string::npos) << r.out;
            EXPECT_NE(r.log.find("v 1 suboroch"), std::string::npos) << r.log;
        } else {
            EXPECT_EQ(r.out.find(DAMAGED), std::string::npos) << r.out;
            EXPECT_TRUE(tu::exists(u.n("A")));
        }
    }
}

// A path refused is told first; a damaged entry is not looked for in the NEW tree.
TEST(UpdateSizes, RefusedPathsComeFirst) {
    Upd u;
    FileInfo nov = info(ut::text("x"));
    nov.size = -1;
    tu::write_text(u.n("L"), "a file where a directory would be");
    auto r = u.run(Dif()
                       .entry("..\\A", fileinfo_missing(), nov)
                       .end()
                       .entry("L\\A", fileinfo_missing(), nov)
                       .end());
    EXPECT_EQ(r.rc, 9);
    EXPECT_NE(r.out.find("!!! Cesta '..\\A' vedie mimo noveho adresara"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("!!! Zaznam suboru 'L\\A" + DAMAGED), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("nie je adresar"), std::string::npos) << r.out;
}

// A stated size of 2^32 - 1 and old-data records of 16383 bytes: the count passes the
// size after 262161 of them and the records end there, where the next entry's mark
// stands. Counted in 32 bits it wrapped and read on into the next entry.
TEST(UpdateSizes, TheCountOfNewBytesDoesNotWrap) {
    Upd u;
    FileInfo nov = info(ut::text("x"));
    nov.size = -1;
    Dif d;
    d.entry("X:Y", fileinfo_missing(), nov);
    for (int k = 0; k < 262161; k++) d.old(16383);
    d.plain("B", ut::text("b"));
    auto r = u.run(d);
    EXPECT_EQ(r.rc, 13) << r.out;
    EXPECT_EQ(r.out.find("Chybna znacka"), std::string::npos) << r.out;
    EXPECT_EQ(tu::read_text(u.n("B")), "b");
}

} // namespace
