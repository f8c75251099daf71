// Mode U: every way a run or an entry can fail, with its message and its code.
#include <filesystem>

#include "dos/dos.h"
#include "dos/dos_test.h"
#include "upd_common.h"
#include "update/update.h"

#include <algorithm>

using ut::Dif;
using ut::info;
using ut::Upd;

namespace {

const std::string PREDCASNY = "!!! Predcasny koniec rozdieloveho suboru\n";
const std::string ZNACKA = "!!! Chybna znacka suboru, pokusim sa synchronizovat\n";

TEST(UpdateStart, DifferenceFileMissing) {
    Upd u;
    auto r = u.run_file();
    EXPECT_EQ(r.rc, 6);
    std::string want = "!!! Chyba 2 pri otvoreni rozdieloveho suboru '" + u.dif + "'\n";
    EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
    EXPECT_NE(r.log.find(want), std::string::npos);
}

TEST(UpdateStart, WrongSignature) {
    for (tu::Bytes b :
         {tu::Bytes{}, tu::Bytes{0x44}, tu::Bytes{'F', 'D'}, tu::Bytes{'D', 'f', 0}}) {
        Upd u;
        Dif d;
        d.b = b;
        auto r = u.run(d);
        EXPECT_EQ(r.rc, 7) << b.size();
        EXPECT_NE(r.log.find("!!! Chybna signatura rozdieloveho suboru\n"), std::string::npos);
        EXPECT_NE(r.log.find("Rozdiely:             0 byte\n"), std::string::npos);
    }
}

TEST(UpdateStart, NoMemoryGoesToTheLogOnly) {
    Upd u;
    tu::write_file(u.dif, Dif().b);
    dos_resetfaults();
    dos_failat[DOS_OP_ALLOC] = 1;
    auto r = u.run_file();
    dos_resetfaults();
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.log.find("\n!!! Malo pamati!\n"), std::string::npos) << r.log;
    EXPECT_EQ(r.out.find("Malo pamati"), std::string::npos);
}

TEST(UpdateMarks, OneToThreeBytesWhereAMarkIsDue) {
    for (int n = 1; n <= 3; n++) {
        Upd u;
        Dif d;
        d.plain("A", ut::text("a")).raw(tu::Bytes(size_t(n), 0x12));
        auto r = u.run(d);
        EXPECT_EQ(r.rc, 8) << n;
        EXPECT_EQ(ut::count(r.log, PREDCASNY), 1u);
        EXPECT_EQ(tu::read_text(u.n("A")), "a");
    }
}

// The search after the first mark starts at 25: a mark earlier is never seen.
TEST(UpdateMarks, DamagedFirstMarkSearchesFrom25) {
    Upd u;
    Dif d;
    d.raw({0x12, 0x35, 0x7A, 0xD1})
        .header("X\x12\x35\x7A\xD0Y", fileinfo_missing(), info(ut::text("x")));
    d.lit(ut::text("x")).end().plain("B.TXT", ut::text("bee"));
    auto r = u.run(d);
    EXPECT_EQ(r.rc, 9);
    EXPECT_NE(r.log.find(ZNACKA + "Synchronizacia uspesna!\nB.TXT   "), std::string::npos) << r.log;
    EXPECT_EQ(tu::read_text(u.n("B.TXT")), "bee");
    EXPECT_EQ(r.log.find("Y  "), std::string::npos); // the damaged entry is not listed
}

TEST(UpdateMarks, DamagedMarkWithoutALaterOne) {
    Upd u;
    Dif d;
    d.plain("A", ut::text("a")).raw({1, 2, 3, 4, 5, 6, 7});
    auto r = u.run(d);
    EXPECT_EQ(r.rc, 9);
    EXPECT_NE(r.log.find(ZNACKA + "Koniec suboru pri pokuse o resynchronizaciu.\n"),
              std::string::npos)
        << r.log;
}

// After a damaged mark the search starts at the first record of the entry before; four
// mark bytes in its literal data are then taken for an entry.
TEST(UpdateMarks, MarkInsideLiteralData) {
    Upd u;
    Dif inner;
    inner.b.clear();
    inner.plain("GHOST", ut::text("boo"));
    tu::Bytes lit = ut::text("abc");
    lit.insert(lit.end(), inner.b.begin(), inner.b.end());
    Dif d;
    d.entry("A", fileinfo_missing(), info(lit)).lit(lit).end();
    d.raw({9, 9, 9, 9})
        .header("B", fileinfo_missing(), info(ut::text("b")))
        .lit(ut::text("b"))
        .end();
    auto r = u.run(d);
    EXPECT_EQ(tu::read_file(u.n("A")), lit);
    EXPECT_EQ(tu::read_text(u.n("GHOST")), "boo");
    EXPECT_NE(r.log.find(ZNACKA + "Synchronizacia uspesna!\nGHOST  "), std::string::npos) << r.log;
    EXPECT_NE(r.rc, 0);
}

// A header cut anywhere creates and overwrites nothing.
TEST(UpdateMarks, EntryHeaderCutShort) {
    Dif whole;
    whole.entry("SUB\\A.TXT", fileinfo_missing(), info(ut::text("HELLO")));
    size_t start = 6, stop = whole.b.size(); // behind the mark, up to the whole header
    for (size_t cut = start; cut < stop; cut++) {
        Upd u;
        tu::write_text(u.n("SUB/A.TXT"), "keep");
        Dif d;
        d.b.assign(whole.b.begin(), whole.b.begin() + long(cut));
        auto r = u.run(d);
        EXPECT_EQ(r.rc, 8) << cut;
        EXPECT_EQ(ut::count(r.log, PREDCASNY), 1u) << cut;
        EXPECT_EQ(r.log.find("17.05.1993"), std::string::npos) << cut;
        EXPECT_EQ(tu::read_text(u.n("SUB/A.TXT")), "keep") << cut;
    }
}

TEST(UpdateRecordsCut, RecordWordCutShort) {
    Upd u;
    Dif d;
    d.entry("A", fileinfo_missing(), info(ut::text("abc"))).raw({3});
    auto r = u.run(d);
    EXPECT_EQ(r.rc, 8);
    // In the entry, then again where the next mark is due (the one byte left).
    EXPECT_EQ(ut::count(r.log, PREDCASNY), 2u) << r.log;
    EXPECT_NE(r.log.find(PREDCASNY +
                         "!!! Chyba CRC noveho suboru \n"
                         "!!! Nesuhlasi velkost noveho suboru, ma byt 3 \n" +
                         PREDCASNY),
              std::string::npos)
        << r.log;
    EXPECT_TRUE(tu::exists(u.n("A")));
}

// Literal bytes cut off by the end of the file are written as zeros.
TEST(UpdateRecordsCut, LiteralDataCutShort) {
    Upd u;
    tu::Bytes full = ut::text("ABCDEFGHIJ");
    Dif d;
    d.entry("A", fileinfo_missing(), info(full)).w16(10).raw(ut::text("ABCD"));
    auto r = u.run(d);
    EXPECT_EQ(r.rc, 9) << r.log;
    tu::Bytes want = ut::text("ABCD");
    want.resize(10, 0);
    EXPECT_EQ(tu::read_file(u.n("A")), want);
    EXPECT_NE(r.log.find("!!! Chyba CRC noveho suboru \n"), std::string::npos);
    EXPECT_EQ(r.log.find("Nesuhlasi velkost"), std::string::npos);
    EXPECT_NE(r.log.find("Koniec suboru pri pokuse o resynchronizaciu.\n"), std::string::npos);
}

TEST(UpdateRecordsCut, DifferenceFileEndsBehindTheHeader) {
    Upd u;
    auto r = u.run(Dif().entry("A", fileinfo_missing(), info(ut::text("abc"))));
    EXPECT_EQ(r.rc, 15); // code 8, then the size check of the empty file
    EXPECT_EQ(ut::count(r.log, PREDCASNY), 1u);
    EXPECT_TRUE(tu::read_file(u.n("A")).empty());
    EXPECT_NE(r.log.find("ma byt 3 \n"), std::string::npos);
}

struct OldCase {
    const char *name;
    int rc;
    std::vector<std::string> messages; // in this order
};

// The old file's three checks, each only reported; the rebuild uses literal data.
TEST(UpdateOldFile, ChecksInOrder) {
    tu::Bytes old = ut::text("old content");
    const std::string CRC = "!!! Chyba CRC minuleho suboru \n";
    const std::string CAS = " (Nesuhlasi cas minuleho suboru) \n";
    const std::vector<OldCase> cases = {
        {"good", 0, {}},
        {"missing", 10, {"!!! Chyba pri otvoreni minuleho suboru.\n"}},
        {"other content", 11, {CRC}},
        {"other time", 0, {CAS}},
        {"other size", 12, {CRC, "!!! Nesuhlasi velkost minuleho suboru, ma byt 11 \n"}},
        {"all three", 12, {CRC, CAS, "ma byt 11 \n"}},
    };
    for (const OldCase &c : cases) {
        Upd u;
        std::string name = c.name;
        tu::Bytes on_disk = old;
        if (name == "other content") on_disk[0] = 'O';
        if (name == "other size" || name == "all three") on_disk.push_back('!');
        if (name != "missing") tu::write_file(u.o("A"), on_disk);
        bool right_time = name != "other time" && name != "all three";
        tu::set_mtime(u.o("A"), 1993, 5, 17, right_time ? 14 : 15, 30, 10);
        Dif d;
        d.entry("A", info(old), info(ut::text("new"))).lit(ut::text("new")).end();
        auto r = u.run(d);
        EXPECT_EQ(r.rc, c.rc) << c.name << "\n" << r.log;
        size_t at = 0;
        for (const std::string &m : c.messages) {
            at = r.log.find(m, at);
            EXPECT_NE(at, std::string::npos) << c.name << ": " << m << "\n" << r.log;
        }
        EXPECT_EQ(ut::count(r.log, "!!! ") + ut::count(r.log, " (Nesuhlasi"),
                  c.messages.size() + (c.rc ? 1 : 0)) // the end line says "!!!" too
            << c.name << "\n"
            << r.log;
        EXPECT_EQ(tu::read_text(u.n("A")), "new") << c.name;
    }
}

// An old file with other content but the right size: its copy fails the new checksum.
TEST(UpdateOldFile, WrongOldContentSpoilsTheNewFile) {
    Upd u;
    tu::Bytes old = tu::random_bytes(10, 200);
    tu::Bytes bad = old;
    bad[50] ^= 1;
    tu::write_file(u.o("A"), bad);
    auto r = u.run(Dif().entry("A", info(old), info(old)).old(200).end());
    EXPECT_EQ(r.rc, 14);
    EXPECT_NE(r.log.find("!!! Chyba CRC minuleho suboru \n"), std::string::npos);
    EXPECT_EQ(tu::read_file(u.n("A")), bad); // stays as written
}

// A large old file is used where it lies once its checksum is right. Bytes that a cut
// takes away after that read as zeros, as bytes past the end of the file always do,
// and the new file then fails its own checksum instead of the program being stopped.
TEST(UpdateOldFile, CutAfterItsCheckReadsAsZeros) {
    tu::TempDir t;
    std::string path = t / "old.bin";
    tu::Bytes data = tu::random_bytes(12, (2 << 20) + 5000);
    tu::write_file(path, data);
    int h = dos_open(path.c_str());
    ASSERT_GE(h, 0);
    EXPECT_EQ(stary_crc(h), blkcrc32(data.data(), uint32_t(data.size()), CRC_START));
    EXPECT_EQ(crc_readerr, 0);
    ASSERT_TRUE(stary_v_obraze());
    ASSERT_EQ(truncate(path.c_str(), off_t(1) << 20), 0);
    uint8_t buf[100];
    stary_seek(h, (1 << 20) - 10);
    EXPECT_EQ(stary_citaj(h, buf, 100), 100); // its length as it was checked
    EXPECT_EQ(memcmp(buf, data.data() + (1 << 20) - 10, 10), 0);
    EXPECT_EQ(std::count(buf + 10, buf + 100, 0), 90);
    dos_close(h);
    stary_koniec();
    update_uvolni();
}

TEST(UpdateNewFile, CannotBeCreated) {
    Upd u;
    tu::make_dirs(u.n("A")); // a directory where the file belongs
    tu::write_file(u.o("A"), ut::text("old"));
    Dif d;
    d.entry("A", info(ut::text("old")), info(ut::text("old!"))).old(3).lit(ut::text("!")).end();
    d.plain("B", ut::text("bee"));
    auto r = u.run(d);
    EXPECT_EQ(r.rc, 15) << r.log;
    EXPECT_NE(r.log.find("!!! Chyba 5 pri vytvarani noveho suboru.\n"
                         "!!! Chyba CRC noveho suboru \n"
                         "!!! Nesuhlasi velkost noveho suboru, ma byt 4 \n"),
              std::string::npos)
        << r.log;
    EXPECT_EQ(tu::read_text(u.n("B")), "bee"); // the file stayed in step
    EXPECT_NE(r.log.find("v 2 suboroch"), std::string::npos);
}

TEST(UpdateNewFile, EmptyFileThatCannotBeCreatedFailsOnlyTheSize) {
    Upd u;
    dos_resetfaults();
    dos_failat[DOS_OP_CREAT] = 1;
    auto r = u.run(Dif().plain("E", {}));
    dos_resetfaults();
    EXPECT_EQ(r.rc, 15);
    EXPECT_EQ(r.log.find("Chyba CRC"), std::string::npos);
    EXPECT_NE(r.log.find("!!! Chyba 5 pri vytvarani noveho suboru.\n"
                         "!!! Nesuhlasi velkost noveho suboru, ma byt 0 \n"),
              std::string::npos)
        << r.log;
}

TEST(UpdateNewFile, MissingNewRoot) {
    Upd u;
    std::filesystem::remove(u.nov);
    auto r = u.run(Dif().plain("SUB\\A", ut::text("a")));
    EXPECT_EQ(r.rc, 15);
    EXPECT_NE(r.log.find("!!! Chyba 3 pri vytvarani noveho suboru.\n"), std::string::npos) << r.log;
    EXPECT_FALSE(tu::exists(u.nov));
}

// Errors of several entries: the last one counts.
TEST(UpdateNewFile, LastErrorIsTheResult) {
    Upd u;
    Dif d;
    d.entry("A", info(ut::text("gone")), info(ut::text("a"))).lit(ut::text("a")).end(); // 10
    d.plain("B", ut::text("b"));
    auto r = u.run(d);
    EXPECT_EQ(r.rc, 10);
    FileInfo wrong = info(ut::text("c"));
    wrong.crc ^= 1;
    d.entry("C", fileinfo_missing(), wrong).lit(ut::text("c")).end(); // 14
    r = u.run(d);
    EXPECT_EQ(r.rc, 14);
}

TEST(UpdateNewFile, DirectoriesAreCreated) {
    Upd u;
    tu::make_dirs(u.n("S1"));
    auto r = u.run(Dif().plain("S1\\S2\\S3\\A.TXT", ut::text("deep")).plain("S1/B", ut::text("b")));
    EXPECT_EQ(r.rc, 0) << r.log;
    EXPECT_EQ(tu::read_text(u.n("S1/S2/S3/A.TXT")), "deep");
    EXPECT_EQ(tu::read_text(u.n("S1/B")), "b");
}

TEST(UpdateNewFile, ReadOnlyAttribute) {
    Upd u;
    FileInfo nov = info(ut::text("ro"));
    nov.attr = FA_RDONLY;
    auto r = u.run(Dif().entry("R", fileinfo_missing(), nov).lit(ut::text("ro")).end());
    EXPECT_EQ(r.rc, 0) << r.log;
    struct stat st;
    ASSERT_EQ(stat(u.n("R").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(tu::read_text(u.n("R")), "ro");
}

} // namespace
