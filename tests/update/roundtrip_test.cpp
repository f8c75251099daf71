// Mode C then mode U into an empty directory rebuilds the NEW tree byte for byte, with
// every file's date and time (to the two seconds the format holds).
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <random>

#include "upd_common.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, tu::Bytes>;

// Text-like bytes with repeats, so that the encoder finds matches.
tu::Bytes content(std::mt19937 &g, size_t n) {
    static const char *words[] = {"alpha ", "beta ", "gamma\n", "delta ", "{ x = 1; }\n"};
    tu::Bytes b;
    // About one content in three is plain random bytes, which give the encoder hardly any repeats
    // to use.
    if (g() % 3 == 0) return tu::random_bytes(g(), n);
    while (b.size() < n) {
        const char *w = words[g() % 5];
        b.insert(b.end(), w, w + strlen(w));
    }
    // The last word may run past n, so the surplus is cut off. For n = 0 the loop adds nothing and
    // the result is empty.
    b.resize(n);
    return b;
}

size_t some_size(std::mt19937 &g) {
    switch (g() % 5) {
    case 0:
        return 0;
    case 1:
        return g() % 50;
    case 2:
        return g() % 5000;
    case 3:
        // Gives 49152, 49153 or 49154, a size and its next two neighbours.
        return 49152 + g() % 3;
    default:
        return 20000 + g() % 100000;
    }
}

// The bytes are taken by value, so the caller's old tree keeps its content while the copy is
// changed.
tu::Bytes edit(std::mt19937 &g, tu::Bytes b) {
    // Gives a position from 0 to n - 1, and 0 for n = 0, where the remainder would be undefined.
    // Callers pass size + 1 when the end itself is a valid position, as for an insertion.
    auto at = [&](size_t n) { return n ? g() % n : 0; };
    switch (g() % 7) {
    case 0: { // insert
        tu::Bytes x = content(g, 1 + g() % 3000);
        b.insert(b.begin() + long(at(b.size() + 1)), x.begin(), x.end());
        break;
    }
    case 1: { // delete
        // The length is held to what is left after p: in 1000 bytes with p = 900, at most 100 are
        // deleted. An empty file gives p = 0 and n = 0, and nothing happens.
        size_t p = at(b.size()), n = std::min(b.size() - p, size_t(1 + g() % 4000));
        b.erase(b.begin() + long(p), b.begin() + long(p + n));
        break;
    }
    case 2: // replace bytes
        for (int i = 0; i < 20 && !b.empty(); i++) b[at(b.size())] = uint8_t(g());
        break;
    case 3: { // move a block to the front
        size_t p = at(b.size()), n = std::min(b.size() - p, size_t(1 + g() % 8000));
        // The block is copied out before the erase, which would otherwise destroy it. The file
        // keeps its length and only the order of its bytes changes.
        tu::Bytes blk(b.begin() + long(p), b.begin() + long(p + n));
        b.erase(b.begin() + long(p), b.begin() + long(p + n));
        b.insert(b.begin(), blk.begin(), blk.end());
        break;
    }
    case 4: { // append
        tu::Bytes x = content(g, g() % 2000);
        b.insert(b.end(), x.begin(), x.end());
        break;
    }
    case 5: // truncate
        b.resize(at(b.size() + 1));
        break;
    default: // something else entirely
        b = content(g, some_size(g));
    }
    return b;
}

void write_tree(const std::string &root, const Tree &t, std::mt19937 &g) {
    tu::make_dirs(root);
    for (const auto &[rel, data] : t) {
        tu::write_file(root + "/" + rel, data);
        // Days stop at 28 so that each date exists in every month.
        tu::set_mtime(root + "/" + rel, 1981 + int(g() % 80), 1 + int(g() % 12), 1 + int(g() % 28),
                      int(g() % 24), int(g() % 60), int(g() % 60));
    }
}

void make_trees(uint32_t seed, const std::string &old, const std::string &neu) {
    std::mt19937 g(seed);
    const char *dirs[] = {"", "D1/", "D1/D2/", "D3/", "D1/D2/D4/"};
    Tree o, n;
    for (int i = 0; i < 14; i++)
        o[dirs[g() % 5] + std::string("F") + std::to_string(i) + ".DAT"] = content(g, some_size(g));
    for (const auto &[rel, data] : o) {
        // About a quarter of the old files vanish, a quarter stay the same and half are edited. An
        // edit may also happen to change nothing.
        switch (g() % 4) {
        case 0:
            break; // removed
        case 1:
            n[rel] = data;
            break;
        default:
            n[rel] = edit(g, data);
        }
    }
    // N1 and N3 go to NEWDIR/SUB, which the old tree doesn't have, and N0, N2 and N4 go to the
    // root.
    for (int i = 0; i < 5; i++)
        n[std::string(i % 2 ? "NEWDIR/SUB/" : "") + "N" + std::to_string(i)] =
            content(g, some_size(g));
    write_tree(old, o, g);
    // The generator runs on from the old tree, so a file with unchanged bytes still draws a new
    // date.
    write_tree(neu, n, g);
    // files_of skips directories, so this one only has to pass through both modes without an
    // error; whether it is made again isn't compared.
    tu::make_dirs(neu + "/EMPTYDIR");
}

std::map<std::string, std::pair<tu::Bytes, time_t>> files_of(const std::string &root) {
    std::map<std::string, std::pair<tu::Bytes, time_t>> m;
    for (auto &e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        struct stat st;
        stat(e.path().c_str(), &st);
        // Odd seconds are rounded down, so 9:05:07 counts as 9:05:06. Both trees go through this,
        // and the lost second doesn't show as a difference.
        m[fs::relative(e.path(), root).string()] = {tu::read_file(e.path()),
                                                    st.st_mtime - st.st_mtime % 2};
    }
    return m;
}

void round_trip(uint32_t seed, const std::vector<std::string> &opts) {
    std::string shown = "seed " + std::to_string(seed);
    for (const auto &o : opts) shown += " " + o;
    SCOPED_TRACE(shown);
    tu::TempDir t;
    make_trees(seed, t / "old", t / "new");
    // The output starts empty, so each file found there later was put there by mode U, unchanged
    // ones included.
    tu::make_dirs(t / "out");
    std::vector<std::string> c = {"c", "-o" + t / "old", "-n" + t / "new", "-d" + t / "d.dif",
                                  "-l" + t / "c.log"};
    c.insert(c.end(), opts.begin(), opts.end());
    // A failed ASSERT leaves only this function, so the remaining seeds still run.
    ASSERT_EQ(rt::beh(c).rc, 0) << tu::read_text(t / "c.log");
    std::vector<std::string> u = {"u", "-o" + t / "old", "-n" + t / "out", "-d" + t / "d.dif",
                                  "-l" + t / "u.log"};
    u.insert(u.end(), opts.begin(), opts.end());
    rt::Beh r = rt::beh(u);
    ASSERT_EQ(r.rc, 0) << tu::read_text(t / "u.log");
    auto want = files_of(t / "new"), got = files_of(t / "out");
    // Equal counts, together with each wanted name being found below, mean that there are no extra
    // files either.
    ASSERT_EQ(got.size(), want.size());
    for (const auto &[rel, f] : want) {
        ASSERT_TRUE(got.count(rel)) << rel;
        EXPECT_TRUE(got[rel].first == f.first) << rel;
        EXPECT_EQ(got[rel].second, f.second) << rel;
    }
}

TEST(UpdateRoundTrip, RandomTreesWithDefaults) {
    for (uint32_t seed : {1u, 2u, 3u}) round_trip(seed, {});
}

TEST(UpdateRoundTrip, RandomTreesWithSmallSettings) {
    for (uint32_t seed : {4u, 5u}) round_trip(seed, {"-B4096", "-P5", "-V4"});
}

} // namespace
