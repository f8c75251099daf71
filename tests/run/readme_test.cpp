// The README's quick start, run command by command on the sample trees: what a user
// copies into a shell must work as written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testutil.h"

namespace {

// The first ```sh block after the "## Quick start" heading.
std::string quick_start() {
    std::string readme = tu::read_text(std::string(KAVLOR_SOURCE_DIR) + "/README.md");
    // The newlines on both sides make the heading match as a whole line, not inside a longer one
    // or in running text.
    size_t at = readme.find("\n## Quick start\n");
    if (at == std::string::npos) return "";
    size_t from = readme.find("\n```sh\n", at);
    if (from == std::string::npos) return "";
    // Steps over the seven characters of the opening fence, its two newlines included, so the
    // script starts at its first command.
    from += 7;
    size_t to = readme.find("\n```\n", from);
    // The + 1 keeps the newline that ends the last command.
    return to == std::string::npos ? "" : readme.substr(from, to - from + 1);
}

std::string dir_of(const std::string &path) {
    return path.substr(0, path.rfind('/'));
}

TEST(RunReadme, QuickStartRebuildsNewFromOldOnTheSampleTrees) {
    std::string script = quick_start();
    ASSERT_NE(script, "") << "no quick start block in README.md";
    if (std::system("command -v xz >/dev/null && command -v sha256sum >/dev/null") != 0)
        GTEST_SKIP() << "xz or sha256sum missing (.ci/run installs them)";
    tu::TempDir t;
    std::string examples = std::string(KAVLOR_SOURCE_DIR) + "/examples";
    ASSERT_EQ(std::system(
                  ("cp -a '" + examples + "/old' '" + examples + "/new' '" + t.path + "'").c_str()),
              0);
    tu::write_text(t / "quick.sh", script);
    // The added PATH entry holds for the inner sh alone; $PATH sits in double quotes so that the
    // outer shell expands it.
    std::string cmd = "cd '" + t.path + "' && PATH='" + dir_of(KAVLOR_BIN) +
                      "':\"$PATH\" sh quick.sh > out.txt 2>&1";
    int rc = std::system(cmd.c_str());
    std::string out = tu::read_text(t / "out.txt");
    EXPECT_EQ(rc, 0) << out;
    // Unless the script sets -e, rc tells only how its last command ended, so a "!!!" message is
    // what gives away an earlier failure.
    EXPECT_EQ(out.find("!!!"), std::string::npos) << out;
    EXPECT_EQ(tu::read_tree(t / "copy"), tu::read_tree(examples + "/new")) << out;
    EXPECT_EQ(tu::read_tree(t / "copy.before"), tu::read_tree(examples + "/old")) << out;
    EXPECT_FALSE(tu::exists(t / "rebuilt")) << "swapped into place";
}

} // namespace
