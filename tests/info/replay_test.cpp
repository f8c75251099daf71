// The info fuzz target's body on every committed corpus file, in this process: verify
// predicts mode U exactly (the target aborts on any difference).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fuzz_harness.h"
#include "testutil.h"

namespace {

TEST(InfoReplay, VerifyAgainstModeUOnTheCorpora) {
    long n = 0;
    for (const char *dir : {"update", "citac"}) {
        std::vector<std::filesystem::path> files;
        for (auto &e : std::filesystem::directory_iterator(std::string(KAVLOR_SOURCE_DIR) +
                                                           "/fuzz/corpus/" + dir))
            files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto &f : files) {
            tu::Bytes b = tu::read_file(f);
            SCOPED_TRACE(f.string());
            fh::info_one(b.data(), b.size());
            n++;
        }
    }
    EXPECT_GT(n, 100);
}

} // namespace
