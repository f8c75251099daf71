#include "diffile/format.h"
#include "rel_common.h"

TEST(ReliabilityInPlace, OldFileThatCannotBeOpenedIsNotReplacedByAFailedRebuild) {
    tu::TempDir d;
    tu::write_text(d / "place/a.txt", "the old content, still needed");
    tu::write_text(d / "new/a.txt", "the old content, now changed");
    ASSERT_EQ(
        rel::run({"c", "-o" + d / "place", "-n" + d / "new", "-d" + d / "x.dif", "-l" + d / "log"})
            .rc,
        0);
    dos_resetfaults();
    dos_failat[DOS_OP_OPEN] = 2; // 1: the difference file, 2: the old file of a.txt
    rt::Beh b = rel::run(
        {"u", "-o" + d / "place", "-n" + d / "place", "-d" + d / "x.dif", "-l" + d / "log"});
    dos_resetfaults();
    EXPECT_NE(b.rc, 0) << b.out;
    EXPECT_EQ(tu::read_text(d / "place/a.txt"), "the old content, still needed") << b.out;
}

// The same through input alone: an entry that says "no old file" (size -1) for a path
// where OLD = NEW holds one, with a checksum the rebuilt bytes do not match.
TEST(ReliabilityInPlace, FailedRebuildOfAnEntryWithoutOldFileDoesNotReplaceAnExistingFile) {
    tu::TempDir d;
    tu::write_text(d / "place/A.TXT", "the old content");
    tu::Bytes dif = {'D', 'F', 0x12, 0x35, 0x7A, 0xD0, 'A', '.', 'T', 'X', 'T', 0};
    uint8_t fi[FILEINFO_SIZE];
    fileinfo_pack(fileinfo_missing(), fi);
    dif.insert(dif.end(), fi, fi + FILEINFO_SIZE);
    fileinfo_pack(FileInfo{0, 4, {0xC5, 0x73, 0xB1, 0x1A}, 0x12345678}, fi); // wrong checksum
    dif.insert(dif.end(), fi, fi + FILEINFO_SIZE);
    dif.insert(dif.end(), {4, 0, 'n', 'e', 'w', '!', 0, 0});
    tu::write_file(d / "bad.dif", dif);
    rt::Beh b = rel::run(
        {"u", "-o" + d / "place", "-n" + d / "place", "-d" + d / "bad.dif", "-l" + d / "log"});
    EXPECT_EQ(b.rc, 14) << b.out;
    EXPECT_EQ(tu::read_text(d / "place/A.TXT"), "the old content") << b.out;
}
