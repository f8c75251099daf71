// The OLD tree read through its directories by handle: a directory of OLD that is a link
// (or anything but a directory) leads to no old file, in both modes exactly as a missing
// directory does, while the OLD root itself and a file's own name may be links.
#include <sys/stat.h>

#include <filesystem>

#include "create/difreader.h"
#include "rel_common.h"

namespace fs = std::filesystem;

namespace {

// How the OLD tree's path d/e/<file> is laid out; the old files are the same bytes, with
// the same date, wherever they lie.
enum Tvar {
    SKUTOCNY,    // real directories
    CHYBA,       // no directory d
    D_ODKAZ,     // d a link to a directory outside holding e and the files
    E_ODKAZ,     // d real, d/e a link to a directory outside holding the files
    D_SUBOR,     // d a file
    KOREN_ODKAZ, // -o names a link to the real tree
    SUBOR_ODKAZ, // the files links to files outside
};

struct Pripad {
    const char *name;
    Tvar tvar;
    Tvar ako; // the layout whose results it must give
};

const Pripad PRIPADY[] = {
    {"a link in the place of d", D_ODKAZ, CHYBA},   {"a link in the place of d/e", E_ODKAZ, CHYBA},
    {"a file in the place of d", D_SUBOR, CHYBA},   {"the OLD root a link", KOREN_ODKAZ, SKUTOCNY},
    {"the old files links", SUBOR_ODKAZ, SKUTOCNY},
};

// d/e/f is edited from the NEW file (its records copy old data), d/e/z/h has nothing in
// common with it (new data only) and comes last in mode U's order.
struct Stromy {
    tu::TempDir t;
    std::string old = t / "old", nov = t / "new", out = t / "outside", dif = t / "x.dif";
    tu::Bytes f_old = tu::random_bytes(1, 3000), h_old = tu::random_bytes(2, 500);
    tu::Bytes f_new = f_old, h_new = tu::random_bytes(3, 700);

    Stromy() {
        f_new[1500] ^= 0x55;
        tu::write_file(nov + "/d/e/f", f_new);
        tu::write_file(nov + "/d/e/z/h", h_new);
    }
    void subory(const std::string &dir) {
        tu::write_file(dir + "/f", f_old);
        tu::write_file(dir + "/z/h", h_old);
        tu::set_mtime(dir + "/f", 1999, 3, 4, 5, 6, 8);
        tu::set_mtime(dir + "/z/h", 1999, 3, 4, 5, 6, 8);
    }
    // OLD laid out as t; the -o argument that names it.
    std::string rozloz(Tvar t) {
        fs::remove_all(old);
        fs::remove_all(out);
        fs::remove_all(this->t / "real");
        tu::make_dirs(old);
        switch (t) {
        case SKUTOCNY:
            subory(old + "/d/e");
            break;
        case CHYBA:
            break;
        case D_ODKAZ:
            subory(out + "/e");
            fs::create_directory_symlink(out, old + "/d");
            break;
        case E_ODKAZ:
            tu::make_dirs(old + "/d");
            subory(out);
            fs::create_directory_symlink(out, old + "/d/e");
            break;
        case D_SUBOR:
            tu::write_text(old + "/d", "a file");
            break;
        case KOREN_ODKAZ:
            fs::remove_all(old);
            subory(this->t / "real/d/e");
            fs::create_directory_symlink(this->t / "real", old);
            break;
        case SUBOR_ODKAZ:
            subory(out);
            tu::make_dirs(old + "/d/e/z");
            fs::create_symlink(out + "/f", old + "/d/e/f");
            fs::create_symlink(out + "/z/h", old + "/d/e/z/h");
            break;
        }
        return old;
    }
};

// The "!!!" lines, in order, but the last one's time.
std::string chyby(const std::string &text) {
    std::string lines;
    for (size_t at = text.find("!!!"); at != std::string::npos; at = text.find("!!!", at + 1)) {
        std::string line = text.substr(at, text.find('\n', at) + 1 - at);
        lines += line.substr(0, line.find(", spotrebovany cas"));
    }
    return lines;
}

struct VysledokC {
    int rc;
    std::string chyby;
    tu::Bytes dif;
};

VysledokC mod_c(Stromy &s, Tvar t) {
    rt::Beh b = rel::run({"c", "-o" + s.rozloz(t), "-n" + s.nov, "-d" + s.dif, "-l" + s.t / "log"});
    return {b.rc, chyby(b.out), tu::read_file(s.dif)};
}

TEST(ReliabilityOldTree, ModeCTakesADirectoryOfOldThatIsALinkForAMissingOne) {
    Stromy s;
    VysledokC skutocny = mod_c(s, SKUTOCNY), chyba = mod_c(s, CHYBA);
    dr::Dif d = dr::parse(skutocny.dif);
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.entries.size(), 2u);
    EXPECT_EQ(d.entries[0].sta.size, 3000) << "the real old file is used";
    d = dr::parse(chyba.dif);
    ASSERT_TRUE(d.ok) << d.error;
    for (const dr::Entry &e : d.entries) EXPECT_EQ(e.sta.size, MISSING_SIZE) << e.path;
    EXPECT_EQ(chyba.rc, 0);
    EXPECT_EQ(chyba.chyby, "");
    for (const Pripad &p : PRIPADY) {
        VysledokC v = mod_c(s, p.tvar), &ma = p.ako == CHYBA ? chyba : skutocny;
        EXPECT_EQ(v.rc, ma.rc) << p.name;
        EXPECT_EQ(v.chyby, ma.chyby) << p.name;
        EXPECT_TRUE(v.dif == ma.dif) << p.name;
    }
}

struct VysledokU {
    int rc;
    std::string chyby;
    tu::Tree nov;
};

VysledokU mod_u(Stromy &s, Tvar t) {
    std::string nov = s.t / "rebuilt";
    fs::remove_all(nov);
    fs::remove(s.t / "log");
    tu::make_dirs(nov);
    rt::Beh b = rel::run({"u", "-o" + s.rozloz(t), "-n" + nov, "-d" + s.dif, "-l" + s.t / "log"});
    return {b.rc, chyby(tu::read_text(s.t / "log")), tu::read_tree(nov)};
}

TEST(ReliabilityOldTree, ModeUTakesADirectoryOfOldThatIsALinkForAMissingOne) {
    Stromy s;
    ASSERT_EQ(mod_c(s, SKUTOCNY).rc, 0);
    VysledokU skutocny = mod_u(s, SKUTOCNY), chyba = mod_u(s, CHYBA);
    EXPECT_EQ(skutocny.rc, 0) << skutocny.chyby;
    EXPECT_EQ(skutocny.nov, (tu::Tree{{"d/e/f", s.f_new}, {"d/e/z/h", s.h_new}}));
    EXPECT_EQ(chyba.rc, 10) << chyba.chyby;
    EXPECT_EQ(chyba.chyby, "!!! Chyba pri otvoreni minuleho suboru.\n"
                           "!!! Chyba CRC noveho suboru \n"
                           "!!! Chyba pri otvoreni minuleho suboru.\n"
                           "!!! Kod = 10");
    EXPECT_EQ(chyba.nov.at("d/e/z/h"), s.h_new);
    EXPECT_NE(chyba.nov.at("d/e/f"), s.f_new) << "no old data to copy";
    for (const Pripad &p : PRIPADY) {
        VysledokU v = mod_u(s, p.tvar), &ma = p.ako == CHYBA ? chyba : skutocny;
        EXPECT_EQ(v.rc, ma.rc) << p.name;
        EXPECT_EQ(v.chyby, ma.chyby) << p.name;
        EXPECT_TRUE(v.nov == ma.nov) << p.name;
    }
}

size_t otvorene() { // the process's open handles
    size_t n = 0;
    for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it)
        n++;
    return n;
}

// The chains hold directories from one entry to the next; the end of a run lets them go.
TEST(ReliabilityOldTree, ARunLeavesNoDirectoryHeld) {
    Stromy s;
    size_t pred = otvorene();
    EXPECT_EQ(mod_c(s, SKUTOCNY).rc, 0);
    EXPECT_EQ(otvorene(), pred) << "mode C";
    EXPECT_EQ(mod_u(s, SKUTOCNY).rc, 0);
    EXPECT_EQ(otvorene(), pred) << "mode U";
    std::string miesto = s.rozloz(SKUTOCNY);
    EXPECT_EQ(rel::run({"u", "-o" + miesto, "-n" + miesto, "-d" + s.dif, "-l" + s.t / "log"}).rc,
              0);
    EXPECT_EQ(otvorene(), pred) << "mode U in place";
}

// Lets an unprivileged user walk the whole temporary directory and write in it.
void otvor_pre_vsetkych(const std::string &root) {
    chmod(root.c_str(), 0777);
    for (auto &e : fs::recursive_directory_iterator(root))
        if (e.is_directory() && !e.is_symlink()) chmod(e.path().c_str(), 0777);
}

// A directory that may be passed through but not listed is no obstacle to a path, so it
// is none to the directories held either: as an unprivileged user, OLD's d and NEW's d
// without read permission (OLD's not writable either).
TEST(ReliabilityOldTree, DirectoriesThatCanBePassedButNotListedStillLeadToTheirFiles) {
    Stromy s;
    s.rozloz(SKUTOCNY);
    otvor_pre_vsetkych(s.t.path);
    chmod((s.old + "/d").c_str(), 0111);
    tu::RunResult c = tu::run_kavlor(
        {"c", "-o" + s.old, "-n" + s.nov, "-d" + s.dif, "-l" + s.t / "log"}, s.t.path, {true, 0});
    EXPECT_EQ(c.status, 0) << c.out;
    dr::Dif d = dr::parse(tu::read_file(s.dif));
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.entries.size(), 2u);
    EXPECT_EQ(d.entries[0].sta.size, 3000);
    EXPECT_EQ(d.entries[1].sta.size, 500);

    std::string nov = s.t / "rebuilt";
    tu::make_dirs(nov + "/d");
    chmod(nov.c_str(), 0777);
    chmod((nov + "/d").c_str(), 0333);
    tu::RunResult u = tu::run_kavlor(
        {"u", "-o" + s.old, "-n" + nov, "-d" + s.dif, "-l" + s.t / "ulog"}, s.t.path, {true, 0});
    EXPECT_EQ(u.status, 0) << tu::read_text(s.t / "ulog");
    chmod((nov + "/d").c_str(), 0777);
    EXPECT_EQ(tu::read_tree(nov), (tu::Tree{{"d/e/f", s.f_new}, {"d/e/z/h", s.h_new}}));
}

} // namespace
