// The fault countdown: a small mode C run and a small mode U run, with the Nth call of
// one kind (open, create, read, write, seek, set-time, alloc) failing, for every N up
// to the number of such calls in a clean run.
//
// What must hold after every such run: the failure is reported (a nonzero result and a
// "!!! " message) unless it is one of the documented harmless ones, and nothing is left
// that claims to be good but is not.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "create/create.h"
#include "diffile/ladenie.h"
#include "rel_common.h"

namespace {

using rel::Tree;

const int KINDS[] = {DOS_OP_OPEN, DOS_OP_CREAT,    DOS_OP_READ, DOS_OP_WRITE,
                     DOS_OP_SEEK, DOS_OP_SETFTIME, DOS_OP_ALLOC};

Tree old_tree() {
    tu::Bytes b = tu::random_bytes(11, 9000);
    return {{"a.txt", tu::Bytes(300, 'a')},
            {"same.txt", {'s', 'a', 'm', 'e'}},
            {"sub/b.dat", b},
            {"big.dat", tu::random_bytes(13, 300000)}, // old data written straight through
            {"gone.txt", {'g'}}};
}

Tree new_tree() {
    Tree t = old_tree();
    t.erase("gone.txt");
    t["a.txt"][150] = 'X';
    tu::Bytes &b = t["sub/b.dat"];
    tu::Bytes fresh = tu::random_bytes(12, 700);
    b.insert(b.begin() + 5000, fresh.begin(), fresh.end());
    tu::Bytes &big = t["big.dat"];
    big.insert(big.begin() + 150000, fresh.begin(), fresh.begin() + 20);
    t["new.txt"] = {'n', 'e', 'w'};
    t["sub/empty"] = {};
    return t;
}

// Every file of a tree dated 1 March 2001, 10:20:30.
void date_tree(const std::string &root, const Tree &t) {
    for (const auto &[rel, data] : t) tu::set_mtime(root + "/" + rel, 2001, 3, 1, 10, 20, 30);
}

long mtime(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? long(st.st_mtime) : -1;
}

// "4 x3, 2 x1": how often each result came up.
std::string codes(const std::map<int, int> &seen) {
    std::string out;
    for (const auto &[code, n] : seen)
        out += (out.empty() ? "" : ", ") + std::to_string(code) + " x" + std::to_string(n);
    return out.empty() ? "-" : out;
}

bool has_message(const std::string &out) {
    return out.find("!!! ") != std::string::npos;
}

struct ReliabilityCountdown : testing::Test {
    tu::TempDir d;
    Tree oldt = old_tree(), newt = new_tree();
    std::string old = d / "old", neu = d / "new", dif = d / "x.dif", log = d / "log";
    long dated = 0;

    void SetUp() override {
        rel::write_tree(old, oldt);
        rel::write_tree(neu, newt);
        date_tree(old, oldt);
        date_tree(neu, newt);
        dated = mtime(neu + "/a.txt");
        dos_resetfaults();
    }
    void TearDown() override {
        dos_resetfaults();
        ladenie_reset();
    }

    std::vector<std::string> create_args(const std::string &to) {
        return {"c", "-o" + old, "-n" + neu, "-d" + to, "-l" + log, "-B4096"};
    }
    std::vector<std::string> update_args(const std::string &into) {
        return {"u", "-o" + old, "-n" + into, "-d" + dif, "-l" + log, "-B4096"};
    }

    // The calls of each kind in a clean run.
    std::vector<long> clean_calls(const std::vector<std::string> &args) {
        dos_resetfaults();
        rt::Beh b = rel::run(args);
        EXPECT_EQ(b.rc, 0) << b.out;
        std::vector<long> calls(dos_calls, dos_calls + DOS_OP_COUNT);
        dos_resetfaults();
        return calls;
    }

    void mode_c(int literal);

    rt::Beh with_fault(int op, long n, const std::vector<std::string> &args) {
        dos_resetfaults();
        dos_failat[op] = n;
        rt::Beh b = rel::run(args);
        dos_resetfaults();
        return b;
    }
};

// Mode C. A fault may leave the result 0 only when the difference file is right all the
// same: an old file that cannot be opened is written as missing (the entry then carries
// the whole new file), and a memory block the fast path cannot get sends it down the
// literal path.
void ReliabilityCountdown::mode_c(int literal) {
    ladenie.doslovne = literal;
    std::vector<long> calls = clean_calls(create_args(dif));
    Tree clean;
    std::string why;
    ASSERT_TRUE(rel::rebuild(old, dif, clean, why)) << why;
    ASSERT_EQ(rel::tree_diff(newt, clean), "");

    for (int op : KINDS) {
        int harmless = 0;
        std::map<int, int> seen;
        for (long n = 1; n <= calls[size_t(op)]; n++) {
            SCOPED_TRACE(std::string(rel::OP_NAMES[op]) + " call " + std::to_string(n));
            std::string to = d / ("f" + std::to_string(op) + "-" + std::to_string(n) + ".dif");
            rt::Beh b = with_fault(op, n, create_args(to));
            seen[b.rc]++;
            Tree got;
            why.clear();
            if (b.rc == 0) {
                harmless++;
                EXPECT_TRUE(rel::rebuild(old, to, got, why)) << why;
                EXPECT_EQ(rel::tree_diff(newt, got), "") << "result 0 but the file is wrong";
                continue;
            }
            EXPECT_TRUE(has_message(b.out)) << "result " << b.rc << " without a message\n" << b.out;
            if (b.rc == 1) {
                EXPECT_FALSE(tu::exists(to)) << "no memory, yet a difference file";
            }
            if (b.rc == 3 || b.rc == 4) {
                // Files left out are reported; every entry that is there must be right.
                EXPECT_TRUE(rel::rebuild(old, to, got, why)) << why << "\nmode C said:\n" << b.out;
                for (const auto &[rel, data] : got) EXPECT_EQ(data, newt[rel]) << rel;
            }
            EXPECT_TRUE(b.rc >= 1 && b.rc <= 4) << b.rc;
        }
        std::printf("mode C (%s), %-8s %4ld calls, results: %s\n", literal ? "literal" : "fast",
                    rel::OP_NAMES[op], calls[size_t(op)], codes(seen).c_str());
    }
    ladenie_reset();
}

TEST_F(ReliabilityCountdown, ModeCReportsEveryFaultAndNeverWritesABadDifferenceFile) {
    mode_c(0);
}

// The literal encoder reads through the checksum and its windows, not through images.
TEST_F(ReliabilityCountdown, ModeCLiteralReportsEveryFaultAndNeverWritesABadDifferenceFile) {
    mode_c(1);
}

// Mode U into an empty NEW root. A fault may leave the result 0 only when every file is
// right; a date that cannot be set is not reported (the file is right, only its date is
// the day of the run).
TEST_F(ReliabilityCountdown, ModeUReportsEveryFaultAndLeavesNoWrongFileWithResult0) {
    ASSERT_EQ(rel::run(create_args(dif)).rc, 0);
    tu::make_dirs(d / "clean");
    std::vector<long> calls = clean_calls(update_args(d / "clean"));
    ASSERT_EQ(rel::tree_diff(newt, rel::read_tree(d / "clean")), "");
    std::vector<std::string> allowed = rel::all_names(d / "clean");

    for (int op : KINDS) {
        int harmless = 0;
        std::map<int, int> seen;
        for (long n = 1; n <= calls[size_t(op)]; n++) {
            SCOPED_TRACE(std::string(rel::OP_NAMES[op]) + " call " + std::to_string(n));
            tu::TempDir into;
            rt::Beh b = with_fault(op, n, update_args(into.path));
            seen[b.rc]++;
            EXPECT_EQ(rel::tree_diff(oldt, rel::read_tree(old)), "") << "the OLD tree changed";
            for (const std::string &name : rel::all_names(into.path))
                EXPECT_TRUE(std::count(allowed.begin(), allowed.end(), name))
                    << "left behind: " << name;
            if (b.rc != 0) {
                EXPECT_TRUE(has_message(b.out) || b.rc == 1) << b.rc << "\n" << b.out;
                continue;
            }
            harmless++;
            EXPECT_EQ(rel::tree_diff(newt, rel::read_tree(into.path)), "")
                << "result 0 with a wrong file\n"
                << b.out;
            if (op != DOS_OP_SETFTIME) {
                EXPECT_EQ(mtime(into / "a.txt"), dated) << "an unreported " << rel::OP_NAMES[op];
            }
        }
        std::printf("mode U, %-8s %4ld calls, results: %s\n", rel::OP_NAMES[op], calls[size_t(op)],
                    codes(seen).c_str());
    }
}

// Mode U with OLD and NEW one folder: whatever fails, every file holds its old or its
// new content, never anything else, and result 0 means every file is new.
TEST_F(ReliabilityCountdown, ModeUInPlaceNeverLosesAnOldFile) {
    ASSERT_EQ(rel::run(create_args(dif)).rc, 0);
    std::string place = d / "place";
    rel::write_tree(place, oldt);
    date_tree(place, oldt);
    std::vector<std::string> args = {"u",        "-o" + place, "-n" + place,
                                     "-d" + dif, "-l" + log,   "-B4096"};
    std::vector<long> calls = clean_calls(args);

    for (int op : KINDS) {
        for (long n = 1; n <= calls[size_t(op)]; n++) {
            SCOPED_TRACE(std::string(rel::OP_NAMES[op]) + " call " + std::to_string(n));
            std::filesystem::remove_all(place);
            rel::write_tree(place, oldt);
            date_tree(place, oldt);
            rt::Beh b = with_fault(op, n, args);
            Tree got = rel::read_tree(place);
            for (const auto &[rel, data] : oldt) {
                bool kept = got.count(rel) && (got[rel] == data || got[rel] == newt[rel]);
                EXPECT_TRUE(kept) << rel << " lost or damaged, result " << b.rc << "\n" << b.out;
            }
            if (b.rc != 0) {
                EXPECT_TRUE(has_message(b.out) || b.rc == 1) << b.rc << "\n" << b.out;
                continue;
            }
            for (const auto &[rel, data] : newt)
                EXPECT_EQ(got[rel], data) << rel << " not rebuilt, yet result 0";
        }
    }
}

} // namespace
