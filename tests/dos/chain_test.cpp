// A path's directories by handle: what a chain enters, keeps, refuses and makes, and
// the file it opens.
#include "dos/dos.h"
#include "dos/dos_test.h"

#include "testutil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// A root as the program holds it: with one trailing backslash.
std::string root_path(const std::string &native) {
    return tu::dos_path(native) + "\\";
}

// Each test starts with the chain rooted at a fresh temporary directory. TearDown closes the chain
// and clears the fault counters, so a fault set by one test can't fail a call in the next.
struct DosChain : ::testing::Test {
    tu::TempDir tmp;
    std::string root = root_path(tmp.path);
    dos_chain c;
    void SetUp() override { ASSERT_GE(dos_chain_root(&c, root.c_str()), 0); }
    void TearDown() override {
        dos_chain_close(&c);
        dos_resetfaults();
    }
    int enter(const char *rel, size_t *reached) { return dos_chain_enter(&c, rel, reached); }
    // Puts the outcome in one string: up to 63 bytes of the file, or "-1:" and the DOS error, so a
    // missing file gives "-1:2". The path goes through dos_chain_open, which is given the root
    // again with each call.
    std::string read(const char *rel) {
        int h = dos_chain_open(&c, root.c_str(), rel);
        if (h < 0) return "-1:" + std::to_string(dos_errno);
        char buf[64] = {};
        int32_t n = dos_read(h, buf, sizeof buf - 1);
        dos_close(h);
        return std::string(buf, size_t(n < 0 ? 0 : n));
    }
};

TEST_F(DosChain, EntersTheDirectoriesOfAPathAndKeepsWhatTheNextOneShares) {
    tu::write_text(tmp / "a/b/f", "abf");
    tu::write_text(tmp / "a/b/g", "abg");
    tu::write_text(tmp / "a/c/h", "ach");
    size_t at;
    // The offset reached is where the file's own name begins: "a\b\" is four characters, so rel +
    // 4 is "f".
    int b = enter("a\\b\\f", &at);
    ASSERT_GE(b, 0);
    EXPECT_EQ(at, 4u);
    EXPECT_EQ(dos_chain_dir(&c), b);
    EXPECT_EQ(dos_kindat(b, "f"), DOS_FILE);
    // Held, not looked up again: the directory moved away is still the one reached.
    fs::rename(tmp / "a/b", tmp / "a/moved");
    EXPECT_EQ(enter("a\\b\\g", &at), b);
    // The directory is still moved away here, so entering it anew has to fail. A success would
    // mean that the held handle had been used for a path spelled differently.
    EXPECT_EQ(enter("a/b\\g", &at), -1) << "another spelling is entered anew";
    // Moved back, because the reads below leave a\b for a\c and then have to find a\b on disk
    // again.
    fs::rename(tmp / "a/moved", tmp / "a/b");
    EXPECT_EQ(read("a\\.\\b\\.\\g"), "abg") << "dots are passed over";
    EXPECT_EQ(read("a\\c\\h"), "ach");
    EXPECT_EQ(read("a\\b\\f"), "abf");
    // A bare name has no directories to enter, so the root's own handle comes back with offset 0.
    // Setting the same root again gives that same handle.
    EXPECT_EQ(enter("top", &at), dos_chain_root(&c, root.c_str()));
    EXPECT_EQ(at, 0u);
}

TEST_F(DosChain, NeverEntersALinkOrAnythingButADirectory) {
    tu::write_text(tmp / "d/f", "inside");
    tu::write_text(tmp / "outside/f", "outside");
    tu::write_text(tmp / "d/file", "x");
    ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "d/link").c_str()), 0);
    ASSERT_EQ(symlink((tmp / "outside/f").c_str(), (tmp / "d/flink").c_str()), 0);
    // On failure the offset is that of the component that stopped the walk: 2 for "link" in
    // "d\link\f", 0 for "none" in "none\d\f". A missing name is NOFILE, while a link, a plain
    // file, ".." or an empty name is NOPATH.
    struct Case {
        const char *rel;
        int err;
        size_t reached;
    } cases[] = {
        {"d\\link\\f", DOSERR_NOPATH, 2}, {"d\\file\\f", DOSERR_NOPATH, 2},
        {"d\\none\\f", DOSERR_NOFILE, 2}, {"d\\..\\d\\f", DOSERR_NOPATH, 2},
        {"d\\\\f", DOSERR_NOPATH, 2},     {"none\\d\\f", DOSERR_NOFILE, 0},
    };
    for (const Case &k : cases) {
        // 99 matches no expected offset, so the check below also proves that a failed call still
        // writes it.
        size_t at = 99;
        EXPECT_EQ(enter(k.rel, &at), -1) << k.rel;
        EXPECT_EQ(dos_errno, k.err) << k.rel;
        EXPECT_EQ(at, k.reached) << k.rel;
        EXPECT_EQ(read(k.rel).substr(0, 3), "-1:") << k.rel;
    }
    EXPECT_EQ(read("d\\flink"), "outside") << "a file's own name is followed";
    EXPECT_EQ(read("d\\f"), "inside");
    EXPECT_EQ(read("d\\none"), "-1:2");
    EXPECT_EQ(read("d\\link"), "-1:5") << "a directory is no file";
}

TEST_F(DosChain, TheRootMayBeALinkAndAnotherRootStartsAgain) {
    tu::write_text(tmp / "real/d/f", "real");
    tu::write_text(tmp / "other/d/f", "other");
    ASSERT_EQ(symlink((tmp / "real").c_str(), (tmp / "old").c_str()), 0);
    std::string old = root_path(tmp / "old"), other = root_path(tmp / "other");
    int h = dos_chain_open(&c, old.c_str(), "d\\f");
    ASSERT_GE(h, 0);
    dos_close(h);
    // The relative path is the same as before, so the "d" held under the old root must be dropped.
    // Five bytes read means "other"; the old file would give the four of "real".
    h = dos_chain_open(&c, other.c_str(), "d\\f");
    ASSERT_GE(h, 0);
    char buf[8] = {};
    EXPECT_EQ(dos_read(h, buf, 7), 5);
    EXPECT_STREQ(buf, "other");
    dos_close(h);
    // A root that can't be opened also lets go of the previous one, which the two checks below
    // rely on.
    EXPECT_EQ(dos_chain_open(&c, root_path(tmp / "none").c_str(), "d\\f"), -1);
    size_t at;
    EXPECT_EQ(enter("d\\f", &at), -1) << "no root is held";
    EXPECT_EQ(dos_chain_dir(&c), -1);
}

TEST_F(DosChain, MakesTheDirectoriesThatAreMissingButNeverThroughALink) {
    tu::make_dirs(tmp / "a");
    // "a" exists, "b" and "c" are made, "." is passed over, and the last name is left as the
    // file's. The handle returned is that of "c".
    int d = dos_chain_make(&c, "a\\b\\.\\c\\f");
    ASSERT_GE(d, 0);
    EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
    EXPECT_EQ(dos_chain_dir(&c), d);
    // The link's target is made on the next line, so following the link would work and leave
    // outside/x behind. The failure therefore comes from the refusal and not from a dangling link.
    ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "a/l").c_str()), 0);
    tu::make_dirs(tmp / "outside");
    EXPECT_EQ(dos_chain_make(&c, "a\\l\\x\\f"), -1);
    EXPECT_EQ(dos_errno, DOSERR_ACCESS);
    EXPECT_FALSE(tu::exists(tmp / "outside/x"));
    EXPECT_EQ(dos_chain_make(&c, "a\\..\\f"), -1);
    EXPECT_EQ(dos_errno, DOSERR_NOPATH);
}

TEST_F(DosChain, AnOpenIsCountedOnceWhateverStopsIt) {
    tu::write_text(tmp / "d/f", "f");
    // One open that succeeds, one stopped at a directory and one stopped at the file's name.
    for (const char *rel : {"d\\f", "none\\f", "d\\none"}) {
        long before = dos_calls[DOS_OP_OPEN];
        int h = dos_chain_open(&c, root.c_str(), rel);
        if (h >= 0) dos_close(h);
        EXPECT_EQ(dos_calls[DOS_OP_OPEN], before + 1) << rel;
    }
    // The fault is set by absolute call number, so count + 1 hits the next open. That works here
    // because entering "d" on the way does not add to the count.
    dos_failat[DOS_OP_OPEN] = dos_calls[DOS_OP_OPEN] + 1;
    EXPECT_EQ(dos_chain_open(&c, root.c_str(), "d\\f"), -1);
    EXPECT_EQ(dos_errno, DOSERR_ACCESS);
}

} // namespace
