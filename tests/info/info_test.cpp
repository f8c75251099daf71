// kavlor-info end to end: list on the demo's difference file and as JSON, check on cut
// and flipped files, verify against the right OLD, a wrong one, one that already holds
// the new files and an in-place tree with stale files; nothing written meanwhile.
#include <sys/inotify.h>
#include <unistd.h>

#include <random>

#include "create/difreader.h"
#include "info_common.h"
#include "update/upd_common.h"

namespace {

struct Info : testing::Test {
    tu::TempDir t;
    std::string old = t / "old", neu = t / "new", dif = t / "d.dif";

    // examples/ with the demo's dates, and mode C's difference file of them.
    void demo() {
        std::string src = std::string(KAVLOR_SOURCE_DIR) + "/examples";
        std::filesystem::copy(src + "/old", old, std::filesystem::copy_options::recursive);
        std::filesystem::copy(src + "/new", neu, std::filesystem::copy_options::recursive);
        for (const std::string &root : {old, neu})
            for (auto &e : std::filesystem::recursive_directory_iterator(root))
                if (e.is_regular_file()) tu::set_mtime(e.path(), 2024, 3, 1, 10, 0, 0);
        for (const char *f : {"README.TXT", "src/main.c", "src/util.c", "doc/manual.txt",
                              "data/font.bin", "src/ops/power.c", "src/ops/power.h"})
            tu::set_mtime(neu + "/" + f, 2024, 6, 15, 14, 30, 10);
        make_dif();
    }
    void make_dif() {
        tu::RunResult r =
            tu::run_kavlor({"c", "-o" + old, "-n" + neu, "-d" + dif, "-l" + t / "c.log"}, t.path);
        ASSERT_EQ(r.status, 0) << tu::read_text(t / "c.log");
    }
    // A copy of a tree to run kavlor u on.
    std::string kopia(const std::string &from, const std::string &name) {
        std::filesystem::remove_all(t / name);
        if (!from.empty())
            std::filesystem::copy(from, t / name,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::copy_symlinks);
        else
            tu::make_dirs(t / name);
        return t / name;
    }
    // verify --messages against kavlor u on copies of o and n (n empty: a fresh NEW, ""
    // the same as o: in place): the same lines, the same status, and verify changed nothing.
    void ako_u(const std::string &o, const std::string &n, bool na_mieste, const std::string &why) {
        std::string oo = kopia(o, "uo");
        std::string nn = na_mieste ? oo : kopia(n, "un");
        auto pred = snimka_vsetko();
        tu::RunResult v = it::info({"verify", dif, "-o", oo, "-n", nn, "--messages"}, t.path);
        EXPECT_EQ(snimka_vsetko(), pred) << why << ": verify changed something";
        tu::RunResult u =
            tu::run_kavlor({"u", "-o" + oo, "-n" + nn, "-d" + dif, "-l" + t / "u.log"}, t.path);
        EXPECT_EQ(v.out, it::bez_hlavicky(u.out)) << why;
        EXPECT_EQ(v.status, u.status) << why;
    }
    it::Snimka snimka_vsetko() { return it::snimka(t.path); }
};

TEST_F(Info, ListOfTheDemo) {
    demo();
    tu::RunResult r = it::info({"list", dif}, t.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("README.TXT  old 351 2024-03-01 10:00:00 crc D7AB54BC  new 396 "
                         "2024-06-15 14:30:10 crc CFA0CC0A  records "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("src\\ops\\power.c  old none  new 243 2024-06-15 14:30:10 crc "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("8 entries, 5344 bytes of NEW: "), std::string::npos) << r.out;
    EXPECT_EQ(ut::count(r.out, "\n"), 9u) << r.out;
    // copied and literal add up to NEW
    tu::RunResult j = it::info({"list", "--json", dif}, t.path);
    EXPECT_EQ(j.status, 0);
    EXPECT_NE(j.out.find("\"new_bytes\": 5344"), std::string::npos) << j.out;
}

// Paths with quotes, backslashes, control characters, C1 controls, valid UTF-8 and bytes
// that are not UTF-8: a real JSON parser reads the document, and the paths come back as
// the bytes were (invalid ones as U+FFFD).
TEST_F(Info, ListJsonParses) {
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"a\"quote\"", "a\"quote\""},
        {"back\\slash\\", "back\\slash\\"},
        {"ctl\x01\x1f\x7f", "ctl\x01\x1f\x7f"},
        {"tab\tnl\ncr\r", "tab\tnl\ncr\r"},
        {"sk \xc5\x91\xc3\xa1", "sk \xc5\x91\xc3\xa1"},
        {"bad \xff\xfe \xc3 \xe2\x82 \xed\xa0\x80 \xf4\x90\x80\x80 \xc0\xaf",
         "bad \xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd "
         "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd "
         "\xef\xbf\xbd\xef\xbf\xbd"},
        {"c1 \xc2\x9b[31m", "c1 \xc2\x9b[31m"},
    };
    ut::Dif d;
    for (auto &p : paths) d.plain(p.first, ut::text("x"));
    tu::write_file(dif, d.b);
    tu::RunResult j = it::info({"list", "--json", dif}, t.path);
    tu::write_text(t / "list.json", j.out);
    // Each path as the hexadecimal of its UTF-8 bytes, one a line.
    std::string py = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                     "[print(e[\"path\"].encode(\"utf-8\").hex()) for e in d[\"entries\"]]; "
                     "print(d[\"totals\"][\"entries\"])' " +
                     t / "list.json" + " > " + t / "paths.txt" + " 2>&1";
    ASSERT_EQ(system(py.c_str()), 0) << tu::read_text(t / "paths.txt") << j.out;
    std::string want;
    for (auto &p : paths) {
        static const char *hex = "0123456789abcdef";
        for (unsigned char c : p.second) want += std::string{hex[c >> 4], hex[c & 15]};
        want += "\n";
    }
    want += std::to_string(paths.size()) + "\n";
    EXPECT_EQ(tu::read_text(t / "paths.txt"), want) << j.out;
    // A damaged file still gives one JSON document, with its faults.
    tu::Bytes b = d.b;
    b[2] ^= 0xFF;
    b.resize(b.size() - 1);
    tu::write_file(dif, b);
    j = it::info({"list", "--json", dif}, t.path);
    EXPECT_NE(j.status, 0);
    tu::write_text(t / "list.json", j.out);
    ASSERT_EQ(system(py.c_str()), 0) << tu::read_text(t / "paths.txt") << j.out;
}

// check's lines of mode U's texts, in order, against what kavlor u printed of them.
std::vector<std::string> check_texty(const std::string &out) {
    std::vector<std::string> v;
    for (const std::string &l : it::riadky(out)) {
        if (l.rfind("offset ", 0) != 0) continue;
        size_t a = l.find("  code ");
        if (a == std::string::npos) continue;
        size_t b = l.find("  ", a + 7);
        if (l.compare(a + 7, 1, "1") == 0 && (l.find("'", b) == b + 2))
            continue; // 14, 15: own words
        v.push_back(l.substr(b + 2));
    }
    return v;
}
std::vector<std::string> u_texty(const std::string &out) {
    static const char *const texty[] = {
        "!!! Chybna signatura",   "!!! Predcasny koniec", "!!! Chybna znacka", "Koniec suboru pri",
        "Synchronizacia uspesna", "!!! Zaznam suboru",    "!!! Cesta '"};
    std::vector<std::string> v;
    for (const std::string &l : it::riadky(out))
        for (const char *t : texty)
            if (l.rfind(t, 0) == 0) v.push_back(l);
    return v;
}

// Cut at every byte of the first entry and at entry boundaries, one bit flipped in many
// places: check names mode U's own faults in mode U's order, and its status is 0 exactly
// when mode U's is. verify then predicts all of it.
TEST_F(Info, CheckAndVerifyOnCutAndFlippedFiles) {
    tu::Bytes a = tu::random_bytes(1, 30000), b = tu::random_bytes(2, 3000);
    tu::write_file(old + "/SUB/A.BIN", a);
    tu::Bytes a2(a.begin() + 5000, a.end());
    a2.insert(a2.end(), a.begin(), a.begin() + 5000);
    tu::write_file(neu + "/SUB/A.BIN", a2);
    tu::write_file(old + "/B.BIN", b);
    tu::write_file(neu + "/B.BIN", tu::Bytes(b.begin() + 7, b.end()));
    tu::write_file(neu + "/C.TXT", ut::text("brand new"));
    make_dif();
    tu::Bytes good = tu::read_file(dif);
    dr::Dif d = dr::parse(good);
    ASSERT_TRUE(d.ok);
    std::vector<tu::Bytes> cases;
    for (size_t cut = 0; cut < good.size(); cut += cut < 200 ? 1 : 97)
        cases.push_back(tu::Bytes(good.begin(), good.begin() + long(cut)));
    const uint32_t seed = 1225;
    std::mt19937 g(seed);
    for (int i = 0; i < 60; i++) {
        tu::Bytes x = good;
        x[2 + g() % (x.size() - 2)] ^= uint8_t(1 << (g() % 8));
        cases.push_back(x);
    }
    for (size_t i = 0; i < cases.size(); i++) {
        std::string why = "seed " + std::to_string(seed) + " case " + std::to_string(i);
        tu::write_file(dif, cases[i]);
        tu::RunResult c = it::info({"check", dif}, t.path);
        std::string fresh = kopia("", "fresh");
        tu::RunResult u =
            tu::run_kavlor({"u", "-o" + old, "-n" + fresh, "-d" + dif, "-l" + t / "u.log"}, t.path);
        EXPECT_EQ(check_texty(c.out), u_texty(u.out)) << why << "\n" << c.out << u.out;
        EXPECT_FALSE(c.status != 0 && u.status == 0) << why << "\n" << c.out << u.out;
        if (i % 4 == 0) ako_u(old, "", false, why);
    }
}

TEST_F(Info, VerifyAgainstTrees) {
    demo();
    // the right OLD: all well, nothing made
    auto before = snimka_vsetko();
    tu::RunResult r = it::info({"verify", dif, "-o", old}, t.path);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("verify: 8 entries; kavlor u would end with code 0\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(snimka_vsetko(), before);
    ako_u(old, "", false, "right OLD");
    // OLD that already holds the new files: NEW's files named as there already
    r = it::info({"verify", dif, "-o", neu, "-n", neu}, t.path);
    EXPECT_EQ(r.status, 12) << r.out;
    ako_u(neu, "", false, "OLD holds NEW");
    ako_u(neu, neu, false, "OLD holds NEW, NEW holds NEW");
    ako_u(old, neu, false, "NEW holds NEW already");
    r = it::info({"verify", dif, "-o", old, "-n", neu}, t.path);
    EXPECT_EQ(ut::count(r.out, "= already in NEW: "), 8u) << r.out;
    // a wrong OLD: one file changed, one missing, one a directory
    std::string wrong = kopia(old, "wrong");
    tu::write_text(wrong + "/src/main.c", "changed\n");
    std::filesystem::remove(wrong + "/README.TXT");
    std::filesystem::remove(wrong + "/doc/manual.txt");
    tu::make_dirs(wrong + "/doc/manual.txt");
    ako_u(wrong, "", false, "wrong OLD");
    r = it::info({"verify", dif, "-o", wrong}, t.path);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("!!! Chyba pri otvoreni minuleho suboru.\n"), std::string::npos) << r.out;
    // in place, with stale files that the difference file does not mention
    std::string inplace = kopia(old, "inplace");
    tu::write_text(inplace + "/stale.txt", "left over\n");
    tu::write_text(inplace + "/src/old.c", "left over\n");
    r = it::info({"verify", dif, "-o", inplace, "-n", inplace}, t.path);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("= stays, not in the difference file: stale.txt\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("= stays, not in the difference file: src\\old.c\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("= stays, not in the difference file: doc\\todo.txt\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(ut::count(r.out, "= stays"), 3u) << r.out;
    ako_u(inplace, "", true, "in place");
}

// The old files are opened as mode U opens them, never through a link in the place of a
// directory; a NEW root that is not there fails every entry as it does in mode U.
TEST_F(Info, VerifyFollowsModeUOnLinksAndMissingRoots) {
    demo();
    std::string linked = kopia(old, "linked");
    std::filesystem::rename(linked + "/src", t / "src-elsewhere");
    std::filesystem::create_directory_symlink(t / "src-elsewhere", linked + "/src");
    ako_u(linked, "", false, "a link in place of OLD's src");
    tu::RunResult r = it::info({"verify", dif, "-o", linked}, t.path);
    EXPECT_EQ(ut::count(r.out, "!!! Chyba pri otvoreni minuleho suboru.\n"), 3u) << r.out;
    std::string missing = t / "no/such/new";
    tu::RunResult v = it::info({"verify", dif, "-o", old, "-n", missing, "--messages"}, t.path);
    tu::RunResult u =
        tu::run_kavlor({"u", "-o" + old, "-n" + missing, "-d" + dif, "-l" + t / "u.log"}, t.path);
    EXPECT_EQ(v.out, it::bez_hlavicky(u.out));
    EXPECT_EQ(v.status, u.status);
    EXPECT_EQ(v.status, 15);
    EXPECT_FALSE(tu::exists(t / "no"));
}

// A path mode U refuses is never opened, in OLD or NEW: a watch on the folder outside
// sees no open of the file there.
TEST_F(Info, RefusedPathsAreNeverOpened) {
    tu::make_dirs(old);
    tu::write_text(t / "secret/key", "secret");
    FileInfo sta = ut::info(ut::text("secret"));
    ut::Dif d;
    d.entry("..\\secret\\key", sta, ut::info(ut::text("secret"))).old(6).end();
    d.entry("../secret/key", sta, ut::info(ut::text("secret"))).old(6).end();
    tu::write_file(dif, d.b);
    int fd = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_GE(inotify_add_watch(fd, (t / "secret").c_str(), IN_OPEN | IN_ACCESS), 0);
    for (auto args : std::vector<std::vector<std::string>>{
             {"verify", dif, "-o", old, "-n", old}, {"check", dif}, {"list", dif}}) {
        tu::RunResult r = it::info(args, t.path);
        EXPECT_EQ(r.status, 13) << args[0] << r.out;
    }
    char buf[4096];
    EXPECT_LE(read(fd, buf, sizeof buf), 0);
    close(fd);
}

TEST(InfoCommandLine, HelpVersionAndBadUse) {
    tu::TempDir t;
    tu::RunResult h = it::info({"--help"}, t.path);
    EXPECT_EQ(h.status, 0);
    EXPECT_NE(h.out.find("Usage: kavlor-info list [--json] FILE\n"), std::string::npos);
    tu::RunResult v = it::info({"--version"}, t.path);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out.rfind("kavlor-info ", 0), 0u);
    for (auto args : std::vector<std::vector<std::string>>{{},
                                                           {"list"},
                                                           {"lists", "x"},
                                                           {"verify", "x"},
                                                           {"verify", "x", "-n", "y"},
                                                           {"check", "a", "b"}})
        EXPECT_EQ(it::info(args, t.path).status, 2);
    tu::RunResult m = it::info({"check", t / "missing.dif"}, t.path);
    EXPECT_EQ(m.status, 6);
    EXPECT_NE(m.out.find("code 6  !!! Chyba 2 pri otvoreni rozdieloveho suboru"), std::string::npos)
        << m.out;
}

} // namespace
