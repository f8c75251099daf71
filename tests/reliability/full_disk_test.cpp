// A NEW tree on a file system that fills while mode U rebuilds into it: the right file
// that a run before left there is never replaced by the short rebuild.
#include <sys/mount.h>
#include <sys/stat.h>

#include "rel_common.h"

namespace {

TEST(ReliabilityFullDisk, RightFileAlreadyInTheNewTreeIsKeptWhenTheDiskFills) {
    tu::TempDir d;
    std::string old = d / "old", src = d / "src", dif = d / "x.dif", log = d / "log";
    std::string at = d / "fs";
    tu::make_dirs(at);
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    tu::Bytes want = tu::random_bytes(51, 40000);
    rel::write_tree(old, {{"a.bin", tu::random_bytes(52, 1000)}});
    rel::write_tree(src, {{"a.bin", want}});
    ASSERT_EQ(tu::run_kavlor({"c", "-o" + old, "-n" + src, "-d" + dif, "-l" + log}, d.path).status,
              0);
    // A run before this one left the right file; a second copy of it does not fit.
    tu::write_file(at + "/a.bin", want);
    tu::set_mtime(at + "/a.bin", 2001, 2, 3, 4, 5, 6);
    struct stat before;
    ASSERT_EQ(stat((at + "/a.bin").c_str(), &before), 0);
    tu::RunResult r = tu::run_kavlor({"u", "-o" + old, "-n" + at, "-d" + dif, "-l" + log}, d.path);
    EXPECT_TRUE(r.status == 14 || r.status == 15) << r.out;
    EXPECT_NE(r.out.find("!!! Novy subor 'a.bin' nepresiel kontrolou, minuly subor ostava\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(tu::read_file(at + "/a.bin"), want);
    struct stat after;
    ASSERT_EQ(stat((at + "/a.bin").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    EXPECT_EQ(rel::all_names(at), std::vector<std::string>{"a.bin"});
    umount2(at.c_str(), MNT_DETACH);
}

} // namespace
