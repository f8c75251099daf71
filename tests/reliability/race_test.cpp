// Trees that change under a run: a directory and a link to a place outside the tree
// swapped in a loop while mode U writes into the tree and while mode C walks it, and the
// same in the OLD tree while either mode reads its old files. Nothing may be written
// outside the NEW root, nothing from outside may be carried, and no file outside the OLD
// tree may be read as an old file.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "create/difreader.h"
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

// Puts the directory back at its name a after a Swapper left it at b.
void vrat(const std::string &dir, const char *a, const char *b) {
    if (!fs::is_symlink(dir + "/" + a)) return;
    fs::rename(dir + "/" + a, dir + "/swap");
    fs::rename(dir + "/" + b, dir + "/" + a);
    fs::rename(dir + "/swap", dir + "/" + b);
}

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

// The old files of d lie in OLD, 20 bytes each; l is a link to files of 100 bytes outside.
// Whenever the swap has put the link at d, an old file reached by its path would be one
// of those outside: mode C would store its size and checksum as the old file's.
TEST(ReliabilityRace, ModeCNeverTakesAFileFromOutsideOldForAnOldFileWhileADirectoryAndALinkSwap) {
    tu::TempDir t;
    std::string old = t / "old", neu = t / "new", outside = t / "outside", dif = t / "x.dif";
    for (int i = 0; i < 50; i++) {
        std::string name = "/f" + std::to_string(i);
        tu::write_file(old + "/d" + name, tu::Bytes(20, 'o'));
        tu::write_file(neu + "/d" + name, tu::Bytes(30, 'o'));
        tu::write_file(outside + name, tu::Bytes(100, 's'));
    }
    fs::create_directory_symlink(outside, old + "/l");
    long used = 0;
    for (int round = 0; round < 60; round++) {
        tu::RunResult r;
        {
            Swapper s(old, "d", "l");
            r = tu::run_kavlor({"c", "-o" + old, "-n" + neu, "-d" + dif, "-l" + t / "log"}, t.path);
        }
        vrat(old, "d", "l");
        dr::Dif d = dr::parse(tu::read_file(dif));
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.entries.size(), 50u);
        for (const dr::Entry &e : d.entries) {
            EXPECT_TRUE(e.sta.size == MISSING_SIZE || e.sta.size == 20)
                << "round " << round << ": " << e.path << " has an old file of " << e.sta.size;
            used += e.sta.size == 20;
        }
        if (HasFailure()) break;
    }
    EXPECT_GT(used, 0) << "the old files inside were used";
}

// The difference file copies the old files of d (2,000 bytes each, one byte changed) from
// the OLD tree; outside, files of the same size say "secret". Whenever the swap has put
// the link at d, an old file reached by its path would be one of those, and its bytes
// would be copied into the rebuilt file (which fails its checks, but stays where its place
// was free).
TEST(ReliabilityRace, ModeUNeverCopiesAFileFromOutsideOldWhileADirectoryAndALinkSwap) {
    tu::TempDir t;
    std::string old = t / "old", src = t / "src", neu = t / "new", outside = t / "outside",
                dif = t / "x.dif";
    std::string secret;
    while (secret.size() < 2000) secret += "secret ";
    secret.resize(2000);
    for (int i = 0; i < 300; i++) {
        std::string name = "/f" + std::to_string(i);
        tu::Bytes data = tu::random_bytes(uint32_t(i), 2000);
        tu::write_file(old + "/d" + name, data);
        data[1000] ^= 1;
        tu::write_file(src + "/d" + name, data);
        tu::write_text(outside + name, secret);
    }
    ASSERT_EQ(
        tu::run_kavlor({"c", "-o" + old, "-n" + src, "-d" + dif, "-l" + t / "log"}, t.path).status,
        0);
    fs::create_directory_symlink(outside, old + "/l");
    for (int round = 0; round < 4; round++) {
        fs::remove_all(neu);
        tu::make_dirs(neu);
        {
            Swapper s(old, "d", "l");
            tu::run_kavlor({"u", "-o" + old, "-n" + neu, "-d" + dif, "-l" + t / "ulog"}, t.path);
        }
        vrat(old, "d", "l");
        for (const auto &[rel, data] : rel::read_tree(neu))
            EXPECT_FALSE(has(std::string(data.begin(), data.end()), "secret"))
                << "round " << round << ": " << rel;
        if (HasFailure()) break;
    }
}

} // namespace
