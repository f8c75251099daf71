// Faults from outside, end to end: a full device, a full file system, files and
// directories that change while a run reads them.
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "rel_common.h"

namespace fs = std::filesystem;

namespace {

using rel::Tree;

bool has(const std::string &out, const std::string &what) {
    return out.find(what) != std::string::npos;
}

// The first "!!! " line of a run's output, for the summary lines the tests print.
std::string first_message(const std::string &out) {
    size_t at = out.find("!!! ");
    if (at == std::string::npos) return "";
    return out.substr(at, out.find('\n', at) - at);
}

// A file system of 64 KiB mounted at a fresh folder, or a skip where mounting is not
// allowed.
struct SmallFs {
    tu::TempDir d;
    std::string at = d / "fs";
    bool mounted = false;
    SmallFs() {
        tu::make_dirs(at);
        mounted = mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallFs() {
        if (mounted) umount2(at.c_str(), MNT_DETACH);
    }
};

struct ReliabilityEndToEnd : testing::Test {
    tu::TempDir d;
    std::string old = d / "old", neu = d / "new", log = d / "log";
    Tree oldt{{"a.txt", tu::Bytes(5000, 'a')}, {"sub/b.dat", tu::random_bytes(21, 3000)}};
    Tree newt;
    void SetUp() override {
        newt = oldt;
        newt["a.txt"][10] = 'X';
        newt["big.dat"] = tu::random_bytes(22, 200000); // no old counterpart, does not shrink
        rel::write_tree(old, oldt);
        rel::write_tree(neu, newt);
    }
};

TEST_F(ReliabilityEndToEnd, DifferenceFileOnAFullDeviceIsCode2WithAMessage) {
    tu::RunResult r =
        tu::run_kavlor({"c", "-o" + old, "-n" + neu, "-d/dev/full", "-l" + log}, d.path);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(has(r.out, "!!! ") && has(r.out, "/dev/full")) << r.out;
    EXPECT_TRUE(has(tu::read_text(log), "Ukoncenie s chybou !!! Kod = 2"));
}

TEST_F(ReliabilityEndToEnd, DifferenceFileOnAFullFileSystemIsCode2AndNeverUsable) {
    SmallFs small;
    if (!small.mounted) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    std::string dif = small.at + "/x.dif";
    tu::RunResult r = tu::run_kavlor({"c", "-o" + old, "-n" + neu, "-d" + dif, "-l" + log}, d.path);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(has(r.out, "!!! Chyba zapisu do rozdieloveho suboru '")) << r.out;
    // What is left of it must not rebuild anything as good.
    Tree got;
    std::string why;
    if (tu::exists(dif)) {
        EXPECT_FALSE(rel::rebuild(old, dif, got, why));
    }
}

TEST_F(ReliabilityEndToEnd, NewRootOnAFullFileSystemIsReportedAndKeepsTheOldTree) {
    SmallFs small;
    if (!small.mounted) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    std::string dif = d / "x.dif";
    ASSERT_EQ(tu::run_kavlor({"c", "-o" + old, "-n" + neu, "-d" + dif, "-l" + log}, d.path).status,
              0);
    tu::RunResult r =
        tu::run_kavlor({"u", "-o" + old, "-n" + small.at, "-d" + dif, "-l" + log}, d.path);
    EXPECT_TRUE(r.status == 14 || r.status == 15) << r.out;
    EXPECT_TRUE(has(r.out, "!!! Chyba CRC noveho suboru") ||
                has(r.out, "!!! Nesuhlasi velkost noveho suboru"))
        << r.out;
    EXPECT_EQ(rel::tree_diff(oldt, rel::read_tree(old)), "");
    // Every file is right or short; nothing else is left on the full file system.
    Tree got = rel::read_tree(small.at);
    int short_files = 0;
    for (const auto &[rel, data] : newt) {
        EXPECT_TRUE(got.count(rel)) << rel;
        if (got[rel] == data) continue;
        short_files++;
        EXPECT_LT(got[rel].size(), data.size()) << rel;
    }
    EXPECT_GT(short_files, 0);
    for (const std::string &name : rel::all_names(small.at))
        EXPECT_TRUE(name == "sub" || newt.count(name)) << "left behind: " << name;
}

// Changes between mode C's checksum and mode U's read: each is reported, and the rebuilt
// file that cannot be right is reported as well.
struct OldChange {
    const char *what;
    void (*change)(const std::string &path);
    int code;             // the result of the run
    const char *messages; // all of them, in this order, separated by "|"
};

void remove_it(const std::string &p) {
    fs::remove(p);
}
void truncate_it(const std::string &p) {
    fs::resize_file(p, 1000);
}
void grow_it(const std::string &p) {
    tu::Bytes b = tu::read_file(p);
    b.resize(b.size() + 100, 'g');
    tu::write_file(p, b);
}
void overwrite_it(const std::string &p) {
    tu::Bytes b = tu::read_file(p);
    b[4000] ^= 1;
    tu::write_file(p, b);
}

TEST_F(ReliabilityEndToEnd, OldFileChangedAfterModeCIsReportedByModeU) {
    const OldChange cases[] = {
        {"removed", remove_it, 14, "!!! Chyba pri otvoreni minuleho suboru.|!!! Chyba CRC noveho"},
        {"truncated", truncate_it, 14,
         "!!! Chyba CRC minuleho suboru|!!! Nesuhlasi velkost minuleho suboru, ma byt 5000|"
         "!!! Chyba CRC noveho"},
        {"grown", grow_it, 12, "!!! Chyba CRC minuleho suboru|!!! Nesuhlasi velkost minuleho"},
        {"overwritten", overwrite_it, 14, "!!! Chyba CRC minuleho suboru|!!! Chyba CRC noveho"},
    };
    std::string dif = d / "x.dif";
    ASSERT_EQ(rel::run({"c", "-o" + old, "-n" + neu, "-d" + dif, "-l" + log}).rc, 0);
    for (const OldChange &c : cases) {
        SCOPED_TRACE(c.what);
        rel::write_tree(old, oldt);
        c.change(old + "/a.txt");
        tu::TempDir into;
        rt::Beh b = rel::run({"u", "-o" + old, "-n" + into.path, "-d" + dif, "-l" + log});
        EXPECT_EQ(b.rc, c.code) << b.out;
        size_t at = 0;
        std::string all = c.messages;
        for (size_t p = 0; p <= all.size();) {
            size_t q = all.find('|', p);
            std::string m = all.substr(p, q == std::string::npos ? std::string::npos : q - p);
            size_t found = b.out.find(m, at);
            EXPECT_NE(found, std::string::npos) << m << "\n" << b.out;
            if (found != std::string::npos) at = found;
            p = q == std::string::npos ? all.size() + 1 : q + 1;
        }
        Tree got = rel::read_tree(into.path);
        EXPECT_EQ(got["sub/b.dat"], newt["sub/b.dat"]) << "the other files are still rebuilt";
        if (c.code == 14) {
            EXPECT_NE(got["a.txt"], newt["a.txt"]);
        }
    }
}

// A writer that keeps changing one file while a run reads it: in place at the same
// size, cut short, grown. Whatever the timing, a run that ends with 0 must have written
// what it describes.
struct Meddler {
    std::atomic<bool> stop{false};
    std::thread t;
    Meddler(const std::string &path, const tu::Bytes &base) {
        t = std::thread([this, path, base] {
            for (uint32_t i = 0; !stop; i++) {
                tu::Bytes b = base;
                if (i % 3 == 1) b.resize(b.size() / 2);
                if (i % 3 == 2) b.resize(b.size() + 4096, uint8_t(i));
                b[i % (b.size() / 2)] ^= 0xFF;
                FILE *f = fopen(path.c_str(), "r+b");
                if (f) {
                    fwrite(b.data(), 1, b.size(), f);
                    fflush(f);
                    if (ftruncate(fileno(f), off_t(b.size())) != 0) break;
                    fclose(f);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(50 + i % 7 * 100));
            }
        });
    }
    ~Meddler() {
        stop = true;
        t.join();
    }
};

// The fast encoder reads the new file once, so its checksum and its records describe the
// same bytes whatever happens to the file meanwhile.
TEST_F(ReliabilityEndToEnd, NewFileChangingWhileModeCReadsItNeverGivesABadEntry) {
    tu::Bytes base = tu::random_bytes(31, 1 << 18);
    int reported = 0, clean = 0;
    std::string said;
    for (int attempt = 0; attempt < 6; attempt++) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        tu::write_file(neu + "/big.dat", base);
        std::string dif = d / ("x" + std::to_string(attempt) + ".dif");
        rt::Beh b;
        {
            Meddler m(neu + "/big.dat", base);
            b = rel::run({"c", "-o" + old, "-n" + neu, "-d" + dif, "-l" + log, "-B4096"});
        }
        if (b.rc != 0) {
            reported++;
            said = first_message(b.out);
            EXPECT_EQ(b.rc, 4) << b.out;
            EXPECT_TRUE(has(b.out, "!!! ")) << b.out;
        } else {
            clean++;
        }
        // Every entry written rebuilds to the bytes it describes.
        Tree got;
        std::string why;
        EXPECT_TRUE(rel::rebuild(old, dif, got, why, {"-B4096"})) << why << "\nmode C:\n" << b.out;
    }
    std::printf("changing new file: %d runs reported it (%s), %d read a steady state\n", reported,
                said.c_str(), clean);
}

TEST_F(ReliabilityEndToEnd, OldFileChangingWhileModeUReadsItNeverGivesResult0WithAWrongFile) {
    tu::Bytes base = tu::random_bytes(32, 1 << 20);
    tu::write_file(old + "/big.dat", base);
    tu::Bytes want = base;
    want[1000] ^= 1;
    tu::write_file(neu + "/big.dat", want);
    std::string dif = d / "x.dif";
    ASSERT_EQ(rel::run({"c", "-o" + old, "-n" + neu, "-d" + dif, "-l" + log}).rc, 0);
    for (int attempt = 0; attempt < 8; attempt++) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        tu::write_file(old + "/big.dat", base);
        tu::TempDir into;
        rt::Beh b;
        {
            Meddler m(old + "/big.dat", base);
            b = rel::run({"u", "-o" + old, "-n" + into.path, "-d" + dif, "-l" + log, "-B4096"});
        }
        std::printf("changing old file, attempt %d: result %d %s\n", attempt, b.rc,
                    first_message(b.out).c_str());
        if (b.rc == 0) {
            EXPECT_EQ(tu::read_file(into / "big.dat"), want);
        } else {
            EXPECT_TRUE(has(b.out, "!!! ")) << b.out;
        }
    }
}

// A directory removed while the walk is inside its sibling: two folders, each with a big
// file; as soon as the walk opens the big file of one, the other goes. The platform's
// listing passes over names that are gone by the time it reaches them, so the folder is
// left out without a word (had it been seen, entering it would fail with code 3); the
// rest of the difference file is right.
TEST_F(ReliabilityEndToEnd, DirectoryRemovedAfterTheWalkListedIt) {
    std::string root = d / "walk";
    tu::Bytes big = tu::random_bytes(33, 2 << 20);
    for (const char *name : {"x", "y"}) {
        tu::write_file(root + "/" + name + "/big.dat", big);
        tu::write_text(root + "/" + name + "/deeper/small.txt", name);
    }
    int fd = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    int wx = inotify_add_watch(fd, (root + "/x/big.dat").c_str(), IN_OPEN);
    int wy = inotify_add_watch(fd, (root + "/y/big.dat").c_str(), IN_OPEN);
    std::string removed;
    std::thread t([&] {
        alignas(struct inotify_event) char buf[4096];
        if (read(fd, buf, sizeof buf) <= 0) return;
        const struct inotify_event *e = reinterpret_cast<const struct inotify_event *>(buf);
        removed = e->wd == wx ? "y" : "x";
        std::error_code ec;
        fs::remove_all(root + "/" + removed, ec);
    });
    std::string dif = d / "walk.dif";
    rt::Beh b = rel::run({"c", "-o" + old, "-n" + root, "-d" + dif, "-l" + log});
    t.join();
    close(fd);
    (void)wy;
    std::printf("directory removed after listing: result %d %s\n", b.rc,
                first_message(b.out).c_str());
    EXPECT_TRUE(b.rc == 0 || b.rc == 3) << b.out;
    if (b.rc == 3) {
        EXPECT_TRUE(has(b.out, "!!! Adresar ") && has(b.out, removed + "\\ sa neda nastavit!"))
            << b.out;
    }
    Tree got;
    std::string why;
    EXPECT_TRUE(rel::rebuild(old, dif, got, why)) << why;
    // The kept folder whole; of the removed one, what the walk reached before it went
    // (the removal runs beside the walk), each file whole.
    std::string kept = removed == "x" ? "y" : "x";
    Tree want = {{kept + "/big.dat", big},
                 {kept + "/deeper/small.txt", tu::Bytes{uint8_t(kept[0])}}};
    Tree gone = {{removed + "/big.dat", big},
                 {removed + "/deeper/small.txt", tu::Bytes{uint8_t(removed[0])}}};
    for (const auto &[rel, data] : got)
        if (gone.count(rel) && gone[rel] == data) want[rel] = data;
    EXPECT_EQ(rel::tree_diff(want, got), "");
}

} // namespace
