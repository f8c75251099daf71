// The demo of examples/ runs through and ends with the rebuilt tree equal to NEW.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

TEST(UpdateDemo, RebuildsTheExampleTree) {
    std::string cmd = std::string("sh ") + KAVLOR_SOURCE_DIR + "/examples/demo.sh " + KAVLOR_BIN +
                      " 2>&1 </dev/null";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0) << out;
    EXPECT_NE(out.find("diff -r new rebuilt: no difference\n"), std::string::npos) << out;
    EXPECT_NE(out.find("names, sizes and dates: the same\n"), std::string::npos);
    EXPECT_NE(out.find("demo: the rebuilt tree equals NEW\n"), std::string::npos);
    // kavlor-info's list and its dry run before mode U, and after it
    EXPECT_NE(out.find("8 entries, 5344 bytes of NEW: "), std::string::npos) << out;
    EXPECT_NE(out.find("verify: 8 entries, 0 already in NEW; kavlor u would end with code 0\n"),
              std::string::npos);
    EXPECT_NE(out.find("verify: 8 entries, 8 already in NEW; kavlor u would end with code 0\n"),
              std::string::npos);
}

} // namespace
