// The difference file of mode C: a regular one is written under a temporary name beside
// it and takes its name only when the run wrote it completely; a run that fails leaves
// the file that was there as it was, and no partial file; a character device is written
// directly.
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>

#include "rel_common.h"

namespace fs = std::filesystem;

namespace {

struct DifferenceFile : testing::Test {
    tu::TempDir d;
    std::string old = d / "old", neu = d / "new", out = d / "out", log = d / "log";
    std::string dif = out + "/x.dif";
    rel::Tree oldt{{"a.txt", tu::Bytes(5000, 'a')}};
    rel::Tree newt{{"a.txt", tu::Bytes(5000, 'b')}, {"big.dat", tu::random_bytes(41, 300000)}};
    void SetUp() override {
        rel::write_tree(old, oldt);
        rel::write_tree(neu, newt);
        tu::make_dirs(out);
        dos_resetfaults();
    }
    void TearDown() override { dos_resetfaults(); }
    std::vector<std::string> args(const std::string &to) const {
        return {"c", "-o" + old, "-n" + neu, "-d" + to, "-l" + log};
    }
    rt::Beh failing_write(const std::string &to, long n) {
        dos_resetfaults();
        dos_failat[DOS_OP_WRITE] = n;
        rt::Beh b = rel::run(args(to));
        dos_resetfaults();
        return b;
    }
};

TEST_F(DifferenceFile, FailedRunLeavesTheFileBeforeItAsItWas) {
    tu::write_text(dif, "the difference file of the run before");
    tu::set_mtime(dif, 2001, 2, 3, 4, 5, 6);
    for (long n : {1L, 2L, 3L}) {
        SCOPED_TRACE("write " + std::to_string(n));
        rt::Beh b = failing_write(dif, n);
        EXPECT_EQ(b.rc, 2) << b.out;
        EXPECT_NE(b.out.find("!!! Chyba zapisu do rozdieloveho suboru '"), std::string::npos);
        EXPECT_EQ(tu::read_text(dif), "the difference file of the run before");
        EXPECT_EQ(rel::all_names(out), std::vector<std::string>{"x.dif"}) << "nothing left beside";
    }
    // A run that writes it completely replaces it.
    ASSERT_EQ(rel::run(args(dif)).rc, 0);
    EXPECT_EQ(rel::all_names(out), std::vector<std::string>{"x.dif"});
    rel::Tree got;
    std::string why;
    EXPECT_TRUE(rel::rebuild(old, dif, got, why)) << why;
    EXPECT_EQ(rel::tree_diff(newt, got), "");
}

TEST_F(DifferenceFile, FailedRunWhereThereWasNoneLeavesNone) {
    rt::Beh b = failing_write(dif, 2);
    EXPECT_EQ(b.rc, 2) << b.out;
    EXPECT_EQ(rel::all_names(out), std::vector<std::string>{});
}

TEST_F(DifferenceFile, CharacterDeviceAndLinkAreWrittenDirectly) {
    EXPECT_EQ(rel::run(args("/dev/null")).rc, 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    tu::write_text(d / "target.dif", "before");
    fs::create_symlink(d / "target.dif", dif);
    ASSERT_EQ(rel::run(args(dif)).rc, 0);
    EXPECT_TRUE(fs::is_symlink(dif));
    rel::Tree got;
    std::string why;
    EXPECT_TRUE(rel::rebuild(old, d / "target.dif", got, why)) << why;
    EXPECT_EQ(rel::tree_diff(newt, got), "");
}

// Inside the NEW tree, neither the file of the run before nor the one being written
// (under its temporary name) is taken into the difference file.
TEST_F(DifferenceFile, TheFileBeforeAndTheTemporaryOneAreLeftOutOfTheWalk) {
    std::string inside = neu + "/x.dif";
    ASSERT_EQ(rel::run(args(inside)).rc, 0);
    ASSERT_EQ(rel::run(args(inside)).rc, 0) << "the second run replaces the first one's";
    rel::Tree got;
    std::string why;
    EXPECT_TRUE(rel::rebuild(old, inside, got, why)) << why;
    EXPECT_EQ(rel::tree_diff(newt, got), "");
    EXPECT_EQ(rel::all_names(neu), (std::vector<std::string>{"a.txt", "big.dat", "x.dif"}));
}

// A full file system: the file that was there stays whole.
TEST_F(DifferenceFile, FullFileSystemLeavesTheFileBeforeItWhole) {
    std::string at = d / "fs";
    tu::make_dirs(at);
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    std::string small = at + "/x.dif";
    rel::Tree small_new{{"a.txt", tu::Bytes(5000, 'b')}};
    tu::TempDir n2;
    rel::write_tree(n2.path, small_new);
    tu::RunResult r =
        tu::run_kavlor({"c", "-o" + old, "-n" + n2.path, "-d" + small, "-l" + log}, d.path);
    ASSERT_EQ(r.status, 0) << r.out;
    tu::Bytes before = tu::read_file(small);
    r = tu::run_kavlor({"c", "-o" + old, "-n" + neu, "-d" + small, "-l" + log}, d.path);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(tu::read_file(small), before);
    EXPECT_EQ(rel::all_names(at), std::vector<std::string>{"x.dif"});
    umount2(at.c_str(), MNT_DETACH);
}

} // namespace
