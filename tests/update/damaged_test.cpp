// The built program on damaged difference files: whatever the bytes, it never crashes,
// never writes outside the NEW root, and ends nonzero when something did not check out.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "create/difreader.h"
#include "upd_common.h"

namespace fs = std::filesystem;

namespace {

// A sanitizer report must not pass for one of the program's own codes.
const int SANITIZER_EXIT = 99;

struct UpdateDamaged : testing::Test {
    tu::TempDir t;
    std::string old = t / "old", neu = t / "new";
    tu::Bytes good; // mode C's difference file of old -> new

    void SetUp() override {
        setenv("ASAN_OPTIONS", "exitcode=99", 1);
        setenv("UBSAN_OPTIONS", "exitcode=99", 1);
        tu::Bytes a = tu::random_bytes(1, 30000), b = tu::random_bytes(2, 3000);
        tu::Bytes a2(a.begin() + 5000, a.end());
        a2.insert(a2.end(), a.begin(), a.begin() + 5000);
        a2.insert(a2.begin() + 100, b.begin(), b.begin() + 50);
        tu::write_file(old + "/SUB/A.BIN", a);
        tu::write_file(neu + "/SUB/A.BIN", a2);
        tu::write_file(old + "/B.BIN", b);
        tu::write_file(neu + "/B.BIN", tu::Bytes(b.begin() + 7, b.end()));
        tu::write_file(neu + "/C.TXT", ut::text("brand new"));
        tu::RunResult r = tu::run_kavlor(
            {"c", "-o" + old, "-n" + neu, "-d" + t / "good.dif", "-l" + t / "c.log"}, t.path);
        ASSERT_EQ(r.status, 0) << tu::read_text(t / "c.log");
        good = tu::read_file(t / "good.dif");
    }

    // Every file below the temporary folder but the output, with its bytes and date.
    std::map<std::string, std::pair<tu::Bytes, time_t>> outside() {
        std::map<std::string, std::pair<tu::Bytes, time_t>> m;
        for (auto &e : fs::recursive_directory_iterator(t.path)) {
            std::string rel = fs::relative(e.path(), t.path).string();
            if (rel.rfind("out", 0) == 0 || rel == "u.log") continue;
            struct stat st;
            lstat(e.path().c_str(), &st);
            m[rel] = {e.is_regular_file() ? tu::read_file(e.path()) : tu::Bytes{}, st.st_mtime};
        }
        return m;
    }

    // Mode U of `dif` from OLD into a fresh output folder; its exit status.
    tu::RunResult update(const tu::Bytes &dif, const std::string &why) {
        fs::remove_all(t / "out");
        tu::make_dirs(t / "out");
        tu::write_file(t / "bad.dif", dif);
        auto before = outside();
        tu::RunResult r = tu::run_kavlor(
            {"u", "-o" + old, "-n" + t / "out", "-d" + t / "bad.dif", "-l" + t / "u.log"}, t.path);
        EXPECT_NE(r.status, -1) << why;
        EXPECT_NE(r.status, SANITIZER_EXIT) << why;
        EXPECT_TRUE(outside() == before) << why;
        return r;
    }
};

TEST_F(UpdateDamaged, TheUndamagedFileRebuildsNew) {
    dr::Dif d = dr::parse(good);
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.entries.size(), 3u);
    EXPECT_EQ(update(good, "good").status, 0);
    EXPECT_EQ(tu::read_file(t / "out/SUB/A.BIN"), tu::read_file(neu + "/SUB/A.BIN"));
}

// Cut after every byte of the first entry: never a clean result.
TEST_F(UpdateDamaged, TruncatedAtEveryByteOfAnEntry) {
    dr::Dif d = dr::parse(good);
    ASSERT_TRUE(d.ok);
    const dr::Entry &e = d.entries[0];
    for (size_t cut = e.offset + 1; cut < e.offset + e.size; cut++) {
        tu::Bytes b(good.begin(), good.begin() + long(cut));
        EXPECT_NE(update(b, "cut at " + std::to_string(cut)).status, 0) << cut;
    }
}

// One bit flipped anywhere in the records of an entry (random data, so any other
// copy gives other bytes).
TEST_F(UpdateDamaged, FlippedBitsInRecords) {
    dr::Dif d = dr::parse(good);
    ASSERT_TRUE(d.ok);
    const uint32_t seed = 77;
    std::mt19937 g(seed);
    for (int i = 0; i < 40; i++) {
        const dr::Entry &e = d.entries[g() % d.entries.size()];
        size_t header = 4 + e.path.size() + 1 + 2 * FILEINFO_SIZE;
        size_t at = e.offset + header + g() % (e.size - header);
        tu::Bytes b = good;
        b[at] ^= uint8_t(1 << (g() % 8));
        std::string why = "seed " + std::to_string(seed) + " flip " + std::to_string(i) + " at " +
                          std::to_string(at);
        EXPECT_NE(update(b, why).status, 0) << why;
    }
}

TEST_F(UpdateDamaged, HugePath) {
    ut::Dif with0, without0;
    std::string huge(100000, 'p');
    with0.plain(huge, ut::text("x"));
    without0.mark().raw(ut::text(huge));
    tu::RunResult r = update(with0.b, "huge path");
    EXPECT_EQ(r.status, 13);
    EXPECT_NE(r.out.find(std::string(254, 'p') + "  17.05"), std::string::npos);
    EXPECT_FALSE(tu::exists(t / ("out/" + std::string(254, 'p'))));
    EXPECT_EQ(update(without0.b, "huge path without its 0").status, 8);
}

// The mark of the second entry damaged; the first entry's data hold the mark bytes.
TEST_F(UpdateDamaged, MarkInsideLiteralData) {
    tu::Bytes trap = ut::text("xx");
    trap.insert(trap.end(), FILE_MARK, FILE_MARK + 4);
    trap.insert(trap.end(), {'.', '.', '\\', 'E', 'V', 'I', 'L', 0});
    trap.resize(trap.size() + 40, 0xEE);
    tu::write_file(neu + "/A0.TXT", trap);
    tu::RunResult c =
        tu::run_kavlor({"c", "-o" + old, "-n" + neu, "-d" + t / "trap.dif", "-l"}, t.path);
    ASSERT_EQ(c.status, 0);
    tu::Bytes b = tu::read_file(t / "trap.dif");
    dr::Dif d = dr::parse(b);
    ASSERT_TRUE(d.ok);
    size_t i = 0;
    while (i < d.entries.size() && d.entries[i].path != "A0.TXT") i++;
    ASSERT_LT(i + 1, d.entries.size()); // files of the root come before SUB's
    b[d.entries[i + 1].offset] ^= 0xFF;
    tu::RunResult r = update(b, "mark in literal data");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("!!! Cesta '..\\EVIL' vedie mimo noveho adresara"), std::string::npos)
        << r.out;
    EXPECT_FALSE(tu::exists(t / "EVIL"));
}

// Garbage with marks and hostile paths in it.
TEST_F(UpdateDamaged, RandomEntries) {
    const uint32_t seed = 4242;
    std::mt19937 g(seed);
    const char *paths[] = {"A",           "SUB\\B", "..\\X", "\\X",       "C:X",
                           "SUB/../../X", "",       "SUB\\", "S\\T\\U\\V"};
    for (int i = 0; i < 30; i++) {
        ut::Dif d;
        for (int k = 0; k < 4; k++) {
            FileInfo sta, nov;
            tu::Bytes raw = tu::random_bytes(g(), 2 * FILEINFO_SIZE);
            fileinfo_unpack(raw.data(), sta);
            fileinfo_unpack(raw.data() + FILEINFO_SIZE, nov);
            if (g() % 2) sta = ut::info(tu::read_file(old + "/B.BIN"));
            nov.size = int32_t(g() % 40000);
            d.entry(paths[g() % 9], sta, nov);
            for (int n = int(g() % 6); n > 0; n--) {
                uint16_t len = uint16_t(g() % 16384);
                switch (g() % 4) {
                case 0:
                    d.lit(tu::random_bytes(g(), len % 300));
                    break;
                case 1:
                    d.old(len);
                    break;
                case 2:
                    d.old16(len, int16_t(g()));
                    break;
                default:
                    d.old32(len, int32_t(g()));
                }
            }
            if (g() % 3) d.end();
            if (g() % 4 == 0) d.raw(tu::random_bytes(g(), g() % 50));
        }
        std::string why = "seed " + std::to_string(seed) + " case " + std::to_string(i);
        EXPECT_NE(update(d.b, why).status, 0) << why;
    }
}

} // namespace
