// The differential test of the built programs on the difference files of the fuzz
// corpora: verify predicts kavlor u's lines and exit status exactly, against the fuzz
// target's OLD tree and a NEW root holding a link to a directory and one to a file outside
// it, and changes nothing. Every fourth file: the replay in one process
// (replay_test.cpp) takes every file, and two programs a file cost seconds under the
// sanitizers.
#include <unistd.h>

#include <filesystem>

#include "fuzz_harness.h"
#include "info_common.h"

namespace {

namespace fs = std::filesystem;

void novy_koren(const std::string &t) {
    fs::remove_all(t + "/new");
    tu::make_dirs(t + "/new");
    symlink((t + "/out").c_str(), (t + "/new/dirlink").c_str());
    symlink((t + "/out.txt").c_str(), (t + "/new/filelink").c_str());
}

TEST(InfoCorpus, VerifyPredictsModeUOnTheFuzzCorpora) {
    tu::TempDir t;
    fh::make_tree(t / "old", fh::update_old_tree());
    tu::write_text(t / "out/inside.txt", "stays as it is\n");
    tu::write_text(t / "out.txt", "stays as it is\n");
    long n = 0;
    for (const char *dir : {"update", "citac"}) {
        std::vector<fs::path> files;
        for (auto &e :
             fs::directory_iterator(std::string(KAVLOR_SOURCE_DIR) + "/fuzz/corpus/" + dir))
            files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (size_t i = 0; i < files.size(); i += 4) {
            const fs::path &f = files[i];
            tu::Bytes b = tu::read_file(f);
            if (b.empty()) continue;
            tu::write_file(t / "d.dif", tu::Bytes(b.begin() + 1, b.end()));
            novy_koren(t.path);
            auto pred = it::snimka(t.path);
            tu::RunResult v = it::info(
                {"verify", t / "d.dif", "-o", t / "old", "-n", t / "new", "--messages"}, t.path);
            EXPECT_EQ(it::snimka(t.path), pred) << f;
            tu::RunResult u = tu::run_kavlor(
                {"u", "-o" + t / "old", "-n" + t / "new", "-d" + t / "d.dif", "-l" + t / "u.log"},
                t.path);
            if (v.status == 3) continue; // an old file an earlier entry would rebuild in place
            EXPECT_EQ(v.out, it::bez_hlavicky(u.out)) << f;
            EXPECT_EQ(v.status, u.status) << f;
            n++;
        }
    }
    EXPECT_GT(n, 150);
}

} // namespace
