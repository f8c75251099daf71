// Trees that change under a run: a directory and a link to a place outside the tree
// swapped in a loop while mode U writes into the tree and while mode C walks it. Nothing
// may be written outside the NEW root, and nothing from outside may be carried.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "rel_common.h"

namespace fs = std::filesystem;

namespace {

// Exchanges the names a and b (a directory and a link) of the directory dir until told
// to stop; counts the exchanges.
struct Swapper {
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread thread;
    Swapper(const std::string &dir, const char *a, const char *b) {
        thread = std::thread([this, dir, a, b] {
            int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
            while (!stop.load()) {
                if (syscall(SYS_renameat2, fd, a, fd, b, 2 /* RENAME_EXCHANGE */) == 0) swaps++;
            }
            close(fd);
        });
    }
    ~Swapper() {
        stop = true;
        thread.join();
    }
};

bool has(const std::string &hay, const std::string &needle) {
    return hay.find(needle) != std::string::npos;
}

TEST(ReliabilityRace, ModeUNeverWritesOutsideTheNewRootWhileADirectoryAndALinkSwap) {
    tu::TempDir t;
    std::string old = t / "old", neu = t / "new", outside = t / "outside", dif = t / "x.dif";
    rel::Tree tree;
    for (int i = 0; i < 1500; i++)
        tree["d/f" + std::to_string(i)] = tu::Bytes(20, uint8_t('a' + i % 26));
    tu::make_dirs(old);
    rel::write_tree(t / "src", tree);
    ASSERT_EQ(
        tu::run_kavlor({"c", "-o" + old, "-n" + t / "src", "-d" + dif, "-l" + t / "log"}, t.path)
            .status,
        0);
    for (int round = 0; round < 4; round++) {
        fs::remove_all(neu);
        tu::make_dirs(neu + "/d");
        tu::make_dirs(outside);
        fs::create_directory_symlink(outside, neu + "/l");
        tu::RunResult r;
        {
            Swapper s(neu, "d", "l");
            r = tu::run_kavlor({"u", "-o" + old, "-n" + neu, "-d" + dif, "-l" + t / "ulog"},
                               t.path);
        }
        EXPECT_EQ(rel::all_names(outside), std::vector<std::string>{}) << "round " << round;
        if (HasFailure()) break;
    }
}

TEST(ReliabilityRace, ModeCNeverCarriesAFileFromOutsideWhileADirectoryAndALinkSwap) {
    tu::TempDir t;
    std::string old = t / "old", neu = t / "new", outside = t / "outside", dif = t / "x.dif";
    tu::make_dirs(old);
    for (int i = 0; i < 50; i++) {
        tu::write_text(neu + "/d/f" + std::to_string(i), "inside");
        tu::write_text(outside + "/secret" + std::to_string(i), "outside");
    }
    fs::create_directory_symlink(outside, neu + "/l");
    for (int round = 0; round < 60; round++) {
        tu::RunResult r;
        {
            Swapper s(neu, "d", "l");
            r = tu::run_kavlor({"c", "-o" + old, "-n" + neu, "-d" + dif, "-l" + t / "log"}, t.path);
        }
        EXPECT_FALSE(has(r.out, "secret")) << "round " << round << ":\n" << r.out;
        tu::Bytes d = tu::read_file(dif);
        EXPECT_FALSE(has(std::string(d.begin(), d.end()), "secret")) << "round " << round;
        if (HasFailure()) break;
    }
}

} // namespace
