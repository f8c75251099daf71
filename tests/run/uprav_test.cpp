// Path normalisation on test drives: D: with current directory \DATA, E: current with
// current directory \WORK (in the role that C:\WORK has in the documented table).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "dos/dos.h"
#include "dos/dos_test.h"
#include "run/run.h"
#include "testutil.h"

namespace {

constexpr int D = 3, E = 4;

class RunUprav : public testing::Test {
  protected:
    tu::TempDir t;
    void SetUp() override {
        tu::make_dirs(t / "d/DATA");
        tu::make_dirs(t / "e/WORK");
        ASSERT_EQ(dos_adddrive(D, (t / "d").c_str()), 0);
        ASSERT_EQ(dos_setdcwd(D, "\\DATA"), 0);
        ASSERT_EQ(dos_adddrive(E, (t / "e").c_str()), 0);
        ASSERT_EQ(dos_setdcwd(E, "\\WORK"), 0);
        ASSERT_EQ(dos_setdrive(E), 0);
    }
    void TearDown() override { dos_resetdrives(); }

    // uprav on a copy of `in`; the result, or "FAIL:" and the untouched buffer.
    static std::string norm(const std::string &in) {
        char buf[PATHBUF] = {};
        in.copy(buf, PATHBUF - 1);
        int rc = uprav(buf);
        return rc == 0 ? std::string(buf) : "FAIL:" + std::string(buf);
    }
};

TEST_F(RunUprav, DocumentedTable) {
    const std::pair<const char *, const char *> cases[] = {
        {"", "E:\\WORK\\"},
        {"\\old", "E:\\old\\"},
        {"old", "E:\\WORK\\old\\"},
        {"..\\x", "E:\\WORK\\..\\x\\"},
        {"D:", "D:\\"},
        {"d:new", "D:\\DATA\\new\\"},
        {"d:\\x\\", "d:\\x\\"},
        {"E:\\", "E:\\"},
        {"old\\\\deep\\.\\", "E:\\WORK\\old\\\\deep\\.\\"},
        {"/tmp/x/old", "E:\\tmp\\x\\old\\"},
        {"d:new/sub", "D:\\DATA\\new\\sub\\"},
        {"zz:\\q", "zz:\\q\\"},   // final as it stands: rest begins with "\"
        {"q:\\abs", "q:\\abs\\"}, // not looked up either; opening it fails later
    };
    for (const auto &c : cases) {
        EXPECT_EQ(norm(c.first), c.second) << c.first;
        EXPECT_EQ(dos_getdrive(), E) << c.first;
    }
}

TEST_F(RunUprav, AtTheRootOfADriveOneSeparatorOnly) {
    ASSERT_EQ(dos_setdcwd(D, "\\"), 0);
    ASSERT_EQ(dos_setdcwd(E, "\\"), 0);
    EXPECT_EQ(norm("d:new"), "D:\\new\\");
    EXPECT_EQ(norm(""), "E:\\");
    EXPECT_EQ(norm("old"), "E:\\old\\");
}

TEST_F(RunUprav, RefusedPathsLeaveTheBufferAndTheDriveAlone) {
    std::string max = "\\" + std::string(250, 'a'); // with "\" and "E:" exactly 254
    EXPECT_EQ(norm(max), "E:" + max + "\\");
    const std::string refused[] = {
        "q:x", // no such drive
        "1:x", // no drive character at all
        ":x",
        ":",
        ":\\x",                       // nothing before the colon
        "\\" + std::string(251, 'a'), // one character too many
        std::string(254, 'b'),        // the trailing "\" alone does not fit
        "d:" + std::string(246, 'n'), // fits typed, not behind D:\DATA\ .
    };
    for (const auto &p : refused) {
        EXPECT_EQ(norm(p), "FAIL:" + p) << p;
        EXPECT_EQ(dos_getdrive(), E) << p;
    }
}

TEST(RunUpravC, CurrentDirectoryOfCIsTheWorkingDirectory) {
    dos_resetdrives();
    tu::TempDir t;
    tu::make_dirs(t / "WORK");
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir((t / "WORK").c_str()), 0);
    std::string want = "C:" + t.path + "/WORK/old/";
    for (auto &c : want)
        if (c == '/') c = '\\';
    char buf[PATHBUF] = "old";
    EXPECT_EQ(uprav(buf), 0);
    EXPECT_EQ(std::string(buf), want);
    strcpy(buf, "c:old");
    EXPECT_EQ(uprav(buf), 0);
    EXPECT_EQ(std::string(buf), want);

    // A working directory that is gone cannot be read: refused, not guessed.
    ASSERT_EQ(rmdir((t / "WORK").c_str()), 0);
    buf[0] = 0;
    EXPECT_EQ(uprav(buf), -1);
    strcpy(buf, "x");
    EXPECT_EQ(uprav(buf), -1);
    EXPECT_STREQ(buf, "x");
    ASSERT_EQ(chdir(here), 0);
}

} // namespace
