// The build and the installation as a user meets them: the programs build without
// GoogleTest, install stripped with their manual pages and the format description, and
// uninstall leaves nothing behind; the manual pages render without a warning.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testutil.h"

namespace fs = std::filesystem;

namespace {

const std::string SRC = KAVLOR_SOURCE_DIR;

bool have(const char *tool) {
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs `cmd` in a shell; its status, and its standard error in `err`.
int shell(const std::string &cmd, const std::string &errfile, std::string *err) {
    int rc = std::system((cmd + " 2>'" + errfile + "'").c_str());
    *err = tu::read_text(errfile);
    return rc;
}

std::vector<std::string> files_below(const std::string &root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_directory()) out.push_back(it->path().string());
    return out;
}

TEST(RunInstall, ManualPagesRenderWithoutWarnings) {
    if (!have("groff") || !have("man"))
        GTEST_SKIP() << "groff or man missing (.ci/run installs them)";
    tu::TempDir t;
    for (const char *page : {"kavlor.1", "kavlor-info.1"}) {
        std::string path = SRC + "/man/" + page;
        if (std::string(page) != "kavlor.1" && !tu::exists(path)) continue;
        ASSERT_TRUE(tu::exists(path)) << path;
        std::string err;
        EXPECT_EQ(shell("groff -man -ww -z '" + path + "'", t / "err", &err), 0) << page;
        EXPECT_EQ(err, "") << page;
        EXPECT_EQ(
            shell("MANWIDTH=80 man -l '" + path + "' > '" + t.path + "/page.txt'", t / "err", &err),
            0)
            << page;
        EXPECT_EQ(err, "") << page;
        EXPECT_NE(tu::read_text(t / "page.txt").find("EXIT STATUS"), std::string::npos) << page;
    }
}

// The Makefile's own targets, in a build folder of their own, with GoogleTest hidden
// from CMake: a clean configure must not ask for it.
TEST(RunInstall, BuildWithoutGoogleTestInstallsAndUninstallsExactly) {
    tu::TempDir t;
    std::string make = "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C '" + SRC + "' BUILD='" +
                       t.path + "/b' PREFIX='" + t.path + "/p' CMAKE='" + KAVLOR_CMAKE +
                       "' JOBS=4 CMAKE_FLAGS='-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "
                       "-DCMAKE_CXX_COMPILER=" KAVLOR_CXX "' ";
    std::string err;
    ASSERT_EQ(shell(make + "install > '" + t.path + "/install.txt'", t / "err", &err), 0)
        << err << tu::read_text(t / "install.txt");
    for (const std::string &f : files_below(t / "b"))
        EXPECT_EQ(f.find("kavlor_tests"), std::string::npos) << "a test binary was built: " << f;
    std::string bin = t / "p/bin/kavlor";
    ASSERT_TRUE(tu::exists(bin));
    EXPECT_LT(fs::file_size(bin), fs::file_size(t / "b/kavlor")) << "not stripped";
    if (have("readelf")) {
        EXPECT_NE(std::system(("readelf -S '" + bin + "' | grep -q '\\.symtab'").c_str()), 0)
            << "a symbol table is left";
    }
    EXPECT_EQ(tu::read_file(t / "p/share/man/man1/kavlor.1"), tu::read_file(SRC + "/man/kavlor.1"));
    EXPECT_EQ(tu::read_file(t / "p/share/doc/kavlor/format.md"),
              tu::read_file(SRC + "/doc/format.md"));
    if (have("man")) {
        EXPECT_EQ(std::system(("MANWIDTH=80 man -l '" + t.path +
                               "/p/share/man/man1/kavlor.1' > /dev/null 2>&1")
                                  .c_str()),
                  0);
    }
    ASSERT_EQ(shell(make + "uninstall > '" + t.path + "/uninstall.txt'", t / "err", &err), 0)
        << err;
    EXPECT_EQ(files_below(t / "p"), std::vector<std::string>{})
        << tu::read_text(t / "uninstall.txt");
}

} // namespace
