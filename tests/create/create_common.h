// Mode C test helpers: a temporary OLD/NEW pair with its difference file and log, runs
// of the binary or of kavlor() in this process, and seeded data without repeated runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "create/create.h"
#include "create/difreader.h"
#include "diffile/crc.h"
#include "dos/dos.h"
#include "dos/dos_test.h"
#include "run/run_common.h"
#include "testutil.h"

namespace tc {

// Seeded bytes in which no run of `w` bytes occurs twice: each byte is drawn again
// while it would complete a run already seen.
inline tu::Bytes unikatne(uint32_t seed, size_t n, int w) {
    std::mt19937 g(seed);
    std::unordered_set<uint64_t> seen;
    tu::Bytes b;
    b.reserve(n);
    while (b.size() < n) {
        b.push_back(uint8_t(g()));
        if (b.size() < size_t(w)) continue;
        uint64_t run = 0;
        for (size_t i = b.size() - size_t(w); i < b.size(); i++) run = run << 8 | b[i];
        if (seen.insert(run).second) continue;
        b.pop_back();
    }
    return b;
}

// True when some run of `w` bytes occurs twice in `b`.
inline bool opakuje_sa(const tu::Bytes &b, int w) {
    std::unordered_set<uint64_t> seen;
    for (size_t i = 0; i + size_t(w) <= b.size(); i++) {
        uint64_t run = 0;
        for (int j = 0; j < w; j++) run = run << 8 | b[i + size_t(j)];
        if (!seen.insert(run).second) return true;
    }
    return false;
}

inline tu::Bytes spoj(const tu::Bytes &a, const tu::Bytes &b) {
    tu::Bytes c = a;
    c.insert(c.end(), b.begin(), b.end());
    return c;
}

inline tu::Bytes kus(const tu::Bytes &b, size_t from, size_t n) {
    return tu::Bytes(b.begin() + long(from), b.begin() + long(from + n));
}

// A statistics line of the log up to "byte": "Rozdiely:  " and 2 give "Rozdiely:" and
// the number in a field of 12.
inline std::string statistika(const char *label, long n) {
    char s[64];
    snprintf(s, sizeof s, "%s%12ld byte", label, n);
    return s;
}

inline uint32_t crc(const tu::Bytes &b) {
    return blkcrc32(b.data(), uint32_t(b.size()), CRC_START);
}

// An OLD and a NEW root in a temporary directory, the difference file and the log
// beside them, with the runs of mode C on them.
struct Strom : tu::Pair {
    std::vector<std::string> args(const std::vector<std::string> &extra) const {
        return Pair::args("c", extra);
    }
    // The built binary.
    tu::RunResult run(const std::vector<std::string> &extra = {}) const {
        return tu::run_kavlor(args(extra), t.path);
    }
    // kavlor() in this process (the fault countdown works here).
    rt::Beh beh(const std::vector<std::string> &extra = {}) const { return rt::beh(args(extra)); }
    dr::Dif parse() const { return dr::parse(tu::read_file(dif)); }
    std::string logtext() const { return tu::read_text(log); }
    // The path the program prints for a file of the NEW tree.
    std::string shown(const std::string &rel) const {
        std::string p = "C:" + nov + "/" + rel;
        for (char &c : p)
            if (c == '/') c = '\\';
        return p;
    }
};

// The one entry of a difference file that must hold exactly one.
inline dr::Entry jediny(const Strom &s) {
    dr::Dif d = s.parse();
    EXPECT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.entries.size(), 1u);
    return d.entries.empty() ? dr::Entry{} : d.entries[0];
}

} // namespace tc
