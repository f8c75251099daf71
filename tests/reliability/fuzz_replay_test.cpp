// The committed fuzz corpora (seeds, everything the fuzzers kept, every crash found,
// minimised) replayed through the same bodies the libFuzzer targets run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_harness.h"
#include "testutil.h"

namespace fs = std::filesystem;

namespace {

// Paths in sorted order, since directory iteration gives none that can be relied on and the replay
// should run the same way each time. With the error_code overload a missing folder gives an empty
// list instead of an exception.
std::vector<std::string> corpus(const std::string &name) {
    std::vector<std::string> files;
    fs::path dir = fs::path(KAVLOR_SOURCE_DIR) / "fuzz" / "corpus" / name;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file()) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// An empty list fails the test, so a moved or missing corpus cannot pass by replaying nothing. The
// body's return value is ignored: a broken invariant shows itself by aborting the process.
void replay(const std::string &name, int (*body)(const uint8_t *, size_t)) {
    std::vector<std::string> files = corpus(name);
    ASSERT_FALSE(files.empty()) << "no corpus in fuzz/corpus/" << name;
    for (const std::string &f : files) {
        SCOPED_TRACE(f);
        tu::Bytes b = tu::read_file(f);
        body(b.data(), b.size()); // aborts on a broken invariant
    }
}

TEST(ReliabilityFuzz, ReplaysTheUpdateCorpus) {
    replay("update", fh::update_one);
}

TEST(ReliabilityFuzz, ReplaysTheCreateCorpus) {
    replay("create", fh::create_one);
}

// ---- Seeds: run by hand to remake them (make fuzz-seeds) ----------------------------

using fh::TreeFile;

tu::Bytes text(const std::string &s) {
    return tu::Bytes(s.begin(), s.end());
}

// Each changed file gets a different kind of edit, and the two added entries have no old file. The
// names and offsets must fit update_old_tree(): a name that no longer matches is silently left
// unedited.
std::vector<TreeFile> edited_tree() {
    std::vector<TreeFile> t = fh::update_old_tree();
    for (TreeFile &f : t) {
        if (f.rel == "A.TXT") f.data = text("HELLO WORLD");
        // One byte more, so everything from offset 45 on shifts by one; the old content must hold
        // at least 45 bytes.
        if (f.rel == "TEXT.TXT") f.data.insert(f.data.begin() + 45, 'X');
        // The first 1200 bytes move to the end: same size and same bytes at other offsets.
        if (f.rel == "BIN.DAT") std::rotate(f.data.begin(), f.data.begin() + 1200, f.data.end());
        // Single bytes change at 100, 3100, 6100 and so on; the size stays the same.
        if (f.rel == "SUB/DEEP/BIG.DAT")
            for (size_t i = 100; i < f.data.size(); i += 3000) f.data[i] ^= 0x5A;
    }
    t.push_back({"NEW/X.TXT", text("a file without an old one\n")});
    t.push_back({"NEW/EMPTY2", {}});
    return t;
}

// A hex escape takes in every hex digit after it, so the character behind one must not be such a
// digit; '[' and 'r' here end theirs.
std::vector<TreeFile> odd_names_tree() {
    return {{"\x1b[31mred", text("escape")},
            {"tab\tx", text("tab")},
            {"del\x7f", text("del")},
            {"nl\nname", text("newline")},
            {"pct%s%n", text("percent")},
            {"filelink", text("replaces the link")},
            {"dirlink/x", text("must not go through the link")},
            {"ct\x01rl\tname", text("a name with control characters\n")}};
}

// Mode C's difference file of `neu` against the fixed OLD tree.
tu::Bytes make_dif(const std::vector<TreeFile> &neu, const std::vector<std::string> &opts) {
    tu::TempDir d;
    fh::make_tree(d / "old", fh::update_old_tree());
    fh::make_tree(d / "new", neu);
    std::vector<std::string> args = {"c", "-o" + d / "old", "-n" + d / "new", "-d" + d / "x.dif",
                                     "-l"};
    args.insert(args.end(), opts.begin(), opts.end());
    fh::run_quiet(args);
    return tu::read_file(d / "x.dif");
}

// The first occurrence of `from` replaced by `to` (same length, so the entry holds).
tu::Bytes patched(tu::Bytes b, const std::string &from, const std::string &to) {
    // Without a match the bytes come back unchanged, so the seed would equal its source.
    auto it = std::search(b.begin(), b.end(), from.begin(), from.end());
    if (it != b.end()) std::copy(to.begin(), to.end(), it);
    return b;
}

// The settings byte goes first, as the update target reads it, then the difference file.
void save(const std::string &name, const std::string &file, uint8_t sel, const tu::Bytes &b) {
    fs::path dir = fs::path(KAVLOR_SOURCE_DIR) / "fuzz" / "corpus" / name;
    fs::create_directories(dir);
    // Braces make one element of value sel; parentheses would make sel zero bytes.
    tu::Bytes out{sel};
    out.insert(out.end(), b.begin(), b.end());
    tu::write_file((dir / file).string(), out);
}

// GoogleTest skips a DISABLED_ test unless told to run those too, so a normal run leaves the
// corpus in the source tree alone.
TEST(ReliabilityFuzz, DISABLED_MakeSeeds) {
    tu::Bytes same = make_dif(fh::update_old_tree(), {});
    tu::Bytes edited = make_dif(edited_tree(), {});
    tu::Bytes small = make_dif(edited_tree(), {"-B4096", "-P5", "-V4"});
    tu::Bytes odd = make_dif(odd_names_tree(), {});
    // The signature alone, without an entry.
    save("update", "seed-empty", 0, text("DF"));
    save("update", "seed-same", 0, same);
    save("update", "seed-edited", 0, edited);
    // The bytes of seed-edited again, made without -B4096 but applied with it.
    save("update", "seed-edited-b4096", 1, edited);
    // 3 sets bits 0 and 1, -B4096 and -f; the file was also made with -B4096.
    save("update", "seed-small-full", 3, small);
    save("update", "seed-odd-names", 0, odd);
    save("update", "seed-dotdot", 0, patched(edited, "A.TXT", "..\\AA"));
    save("update", "seed-absolute", 0, patched(edited, "A.TXT", "\\A.TX"));
    save("update", "seed-drive", 0, patched(edited, "A.TXT", "C:A.T"));
    save("update", "seed-slash-up", 0, patched(edited, "NEW\\X.TXT", "NEW/../..X"));
    // Searched with a backslash although the tree says NEW/X.TXT, because the difference file
    // stores paths that way.
    save("update", "seed-through-link", 0, patched(edited, "NEW\\X.TXT", "dirlink\\X"));

    // Old and new bytes for the create target: flags, split point, old, new.
    auto pair = [](uint8_t flags, const tu::Bytes &o, const tu::Bytes &n) {
        // The split point is the old size, low byte first: 3000 is 0x0BB8, stored as B8 0B. Two
        // bytes hold at most 65535, so longer old bytes would get a wrong split.
        tu::Bytes b{uint8_t(o.size()), uint8_t(o.size() >> 8)};
        b.insert(b.end(), o.begin(), o.end());
        b.insert(b.end(), n.begin(), n.end());
        return std::make_pair(flags, b);
    };
    tu::Bytes r = tu::random_bytes(7, 3000);
    tu::Bytes moved = r;
    std::rotate(moved.begin(), moved.begin() + 1000, moved.end());
    tu::Bytes edits = r;
    // Offsets 50, 450 up to 2850, eight bytes in all; XOR with 0xFF changes a byte whatever its
    // value.
    for (size_t i = 50; i < edits.size(); i += 400) edits[i] ^= 0xFF;
    // The flags are the create target's bits, not those of update: 2 is no old file, 4 is -P5 -V4,
    // and 13 = 8 + 4 + 1 is -f, -P5 -V4 and -B4096 together.
    std::vector<std::pair<std::string, std::pair<uint8_t, tu::Bytes>>> seeds = {
        {"seed-empty", pair(0, {}, {})},
        {"seed-hello", pair(0, text("HELLO"), text("HELLO WORLD"))},
        {"seed-no-old", pair(2, {}, text("HELLO"))},
        {"seed-moved", pair(1, r, moved)},
        {"seed-edits", pair(4, r, edits)},
        {"seed-edits-full", pair(13, r, edits)},
        {"seed-text", pair(0, text("one two three four five six seven eight nine ten\n"),
                           text("one two three 3.5 four five six eight nine ten eleven\n"))},
    };
    for (auto &[file, fb] : seeds) {
        fs::path dir = fs::path(KAVLOR_SOURCE_DIR) / "fuzz" / "corpus" / "create";
        fs::create_directories(dir);
        // The flags go ahead of the split point that pair() already put before the old and new
        // bytes.
        tu::Bytes out{fb.first};
        out.insert(out.end(), fb.second.begin(), fb.second.end());
        tu::write_file((dir / file).string(), out);
    }
}

} // namespace
