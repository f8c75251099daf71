// A literal reader of difference files held in memory, written straight from the format's
// rules and knowing nothing of the program's reader: the oracle it is checked against.
// It walks every entry's records from their start, also when that is slow. And the files
// it is checked on: seeded random damaged ones, and the one whose walks went quadratic.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "diffile/format.h"

namespace rr {

// What the reader met, in order: "sig", "short-mark", "sync" (the mark found at pos),
// "sync-end", "short-header", "entry" (its records start at pos; a is the path's length),
// and how each entry's records ended: "term" (pos behind the terminator), "over" (pos
// behind the record that passed the new size), "short-rec" (the word cut short at pos),
// with a the bytes of the new file and b the literal ones among them, and n the records
// (terminators and words cut short not counted).
struct Udalost {
    std::string co;
    int64_t pos;
    uint64_t a, b;
    uint64_t n = 0;
    bool operator==(const Udalost &o) const {
        return std::tie(co, pos, a, b, n) == std::tie(o.co, o.pos, o.a, o.b, o.n);
    }
};
inline std::ostream &operator<<(std::ostream &os, const Udalost &u) {
    return os << u.co << "@" << u.pos << "(" << u.a << "," << u.b << "," << u.n << ")";
}

inline std::vector<Udalost> referencia(const std::vector<uint8_t> &b) {
    const int64_t size = int64_t(b.size());
    std::vector<Udalost> out;
    if (size < 2 || b[0] != 0x44 || b[1] != 0x46) return {{"sig", 0, 0, 0}};
    auto mark_at = [&](int64_t p) {
        return p + 4 <= size && memcmp(b.data() + p, FILE_MARK, 4) == 0;
    };
    int64_t pos = 2, resync = RESYNC_START;
    for (;;) {
        if (pos == size) break;
        if (size - pos < 4) {
            out.push_back({"short-mark", size, 0, 0});
            break;
        }
        if (!mark_at(pos)) {
            int64_t q = resync;
            while (q + 4 <= size && !mark_at(q)) q++;
            if (q + 4 > size) {
                out.push_back({"sync-end", 0, 0, 0});
                break;
            }
            out.push_back({"sync", q, 0, 0});
            pos = q;
        }
        pos += 4;
        int64_t n = 0;
        while (pos < size && b[size_t(pos)] != 0) pos++, n++;
        if (pos == size || size - (pos + 1) < 2 * FILEINFO_SIZE) {
            out.push_back({"short-header", 0, 0, 0});
            break;
        }
        pos++;
        FileInfo nov;
        fileinfo_unpack(b.data() + pos + FILEINFO_SIZE, nov);
        pos += 2 * FILEINFO_SIZE;
        resync = pos;
        out.push_back({"entry", pos, uint64_t(n), 0});
        uint64_t nova = 0, nove = 0, zaznamov = 0;
        for (;;) {
            if (size - pos < 2) {
                out.push_back({"short-rec", pos, nova, nove, zaznamov});
                pos = resync;
                break;
            }
            uint16_t w = get16(b.data() + pos);
            pos += 2;
            if (w == 0) {
                out.push_back({"term", pos, nova, nove, zaznamov});
                break;
            }
            zaznamov++;
            uint16_t tag = w & TAG_MASK, len = w & LEN_MASK;
            int64_t skip = tag == TAG_OLD16 ? 2 : tag == TAG_OLD32 ? 4 : tag == TAG_NEW ? len : 0;
            if (tag == TAG_NEW) nove += len;
            pos += std::min(skip, size - pos);
            nova += len;
            if (nova > uint32_t(nov.size)) {
                out.push_back({"over", pos, nova, nove, zaznamov});
                break;
            }
        }
    }
    return out;
}

struct Tvorba {
    std::vector<uint8_t> b{0x44, 0x46};
    void raw(const std::vector<uint8_t> &x) { b.insert(b.end(), x.begin(), x.end()); }
    void w16(uint16_t v) { raw({uint8_t(v), uint8_t(v >> 8)}); }
    void mark() { raw(std::vector<uint8_t>(FILE_MARK, FILE_MARK + 4)); }
    // A header: the path, then an old FileInfo of no file and a new one of `size`.
    static std::vector<uint8_t> header(const std::string &path, uint32_t size) {
        std::vector<uint8_t> h(path.begin(), path.end());
        h.push_back(0);
        uint8_t fi[FILEINFO_SIZE];
        fileinfo_pack(fileinfo_missing(), fi);
        h.insert(h.end(), fi, fi + FILEINFO_SIZE);
        FileInfo n{0, int32_t(size), {0x20, 0x7A, 0xB1, 0x1A}, 0x12345678};
        fileinfo_pack(n, fi);
        h.insert(h.end(), fi, fi + FILEINFO_SIZE);
        return h;
    }
};

// n entries, each but the first found by the search inside a literal record of the one
// before, whose records run through all the entries after it to the end of the file.
inline std::vector<uint8_t> kvadraticky(int n) {
    Tvorba t;
    std::vector<uint8_t> h = Tvorba::header("A", 0x7FFFFFFF);
    t.mark();
    t.raw(h);
    for (int k = 1; k < n; k++) {
        t.w16(uint16_t(4 + h.size()));
        t.mark();
        t.raw(h);
    }
    return t.b;
}

// n entries over k record chains side by side through the same bytes, each entry found by
// the search inside the records of the one before: at the start of entry j's records, k
// literal records, the one at the i-th word reaching the (i+1)-th word (mod k) of entry
// j+1's records, over entry j+1's header. Each chain meets every k-th entry's first
// record, and the chains never meet one another. New sizes from `sizes` in turn.
inline std::vector<uint8_t> prepletene(int n, int k, const std::vector<uint32_t> &sizes) {
    Tvorba t;
    const uint32_t hlavicka = uint32_t(4 + Tvorba::header("A", 0).size());
    const uint32_t u = 2 * uint32_t(k) + hlavicka; // from one entry's records to the next's
    t.mark();
    t.raw(Tvorba::header("A", sizes[0]));
    for (int j = 1; j < n; j++) {
        for (int i = 0; i < k; i++) t.w16(uint16_t(u + 2 * ((i + 1) % k) - 2 * i - 2));
        t.mark();
        t.raw(Tvorba::header("A", sizes[size_t(j) % sizes.size()]));
    }
    return t.b;
}

// A random damaged difference file: entries with marks inside their literal data, paths of
// any length, sizes that stop the records early or never, zero-length records, missing
// terminators, garbage between entries, then a cut and a few flipped bytes.
inline std::vector<uint8_t> nahodny(std::mt19937 &g) {
    Tvorba t;
    auto r = [&](uint32_t n) { return uint32_t(g() % n); };
    auto bytes = [&](uint32_t n) {
        std::vector<uint8_t> v(n);
        for (auto &x : v) x = uint8_t(r(4) ? r(256) : 0);
        return v;
    };
    const uint32_t sizes[] = {0, 1, 17, 100, 300, 5000, 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000};
    for (int e = int(r(7)); e > 0; e--) {
        if (r(8) == 0)
            t.raw(bytes(4));
        else
            t.mark();
        std::string path(r(6) == 0 ? r(300) : 1 + r(12), 'p');
        t.raw(Tvorba::header(path, sizes[r(9)]));
        for (int k = int(r(9)); k > 0; k--) {
            uint16_t len = uint16_t(r(5) == 0 ? 0 : r(3) == 0 ? r(16384) : r(40));
            switch (r(5)) {
            case 0: {
                std::vector<uint8_t> lit = bytes(len % 200);
                if (lit.size() > 40 && r(2)) {
                    size_t at = r(uint32_t(lit.size() - 35));
                    memcpy(lit.data() + at, FILE_MARK, 4);
                    std::vector<uint8_t> h = Tvorba::header("q", sizes[r(9)]);
                    std::copy(h.begin(), h.begin() + std::min(h.size(), lit.size() - at - 4),
                              lit.begin() + long(at + 4));
                }
                t.w16(uint16_t(lit.size()));
                t.raw(lit);
                break;
            }
            case 1:
            case 2:
                t.w16(uint16_t(TAG_OLD | len));
                break;
            case 3:
                t.w16(uint16_t(TAG_OLD16 | len));
                t.raw(bytes(2));
                break;
            default:
                t.w16(uint16_t(TAG_OLD32 | len));
                t.raw(bytes(4));
            }
        }
        if (r(4)) t.w16(0);
        if (r(6) == 0) t.raw(bytes(r(30)));
    }
    std::vector<uint8_t> b = t.b;
    if (r(3) == 0 && b.size() > 2) b.resize(2 + r(uint32_t(b.size() - 1)));
    for (int f = int(r(3)); f > 0 && b.size() > 2; f--)
        b[2 + r(uint32_t(b.size() - 2))] ^= uint8_t(1 << r(8));
    if (r(40) == 0) b[r(uint32_t(b.size()))] ^= 0xFF;
    return b;
}

// Walks that meet: one entry, then records of which the literal ones carry the marks and
// headers of more entries (of any new size, so their walks stop anywhere), old-data
// records between them, the whole run to the end of the file or to a terminator.
inline std::vector<uint8_t> prekryty(std::mt19937 &g) {
    auto r = [&](uint32_t n) { return uint32_t(g() % n); };
    const uint32_t sizes[] = {0, 3, 40, 200, 1000, 30000, 0x7FFFFFFF, 0xFFFFFFFF};
    Tvorba t;
    t.mark();
    t.raw(Tvorba::header("A", sizes[r(8)]));
    for (int k = int(r(60)); k > 0; k--) {
        switch (r(4)) {
        case 0: {
            std::vector<uint8_t> h = Tvorba::header(std::string(1 + r(3), 'b'), sizes[r(8)]);
            uint32_t pred = r(3);
            t.w16(uint16_t(pred + 4 + h.size()));
            for (uint32_t i = 0; i < pred; i++) t.b.push_back(uint8_t(r(2) ? 0x40 : 0));
            t.mark();
            t.raw(h);
            break;
        }
        case 1:
            t.w16(uint16_t(TAG_OLD | r(300)));
            break;
        case 2:
            t.w16(uint16_t(TAG_OLD16 | r(300)));
            t.w16(uint16_t(g()));
            break;
        default:
            t.w16(uint16_t(r(5)));
            for (int i = int(t.b.size() >= 2 ? get16(t.b.data() + t.b.size() - 2) : 0); i > 0; i--)
                t.b.push_back(uint8_t(g()));
        }
    }
    if (r(3) == 0) t.w16(0);
    std::vector<uint8_t> b = t.b;
    if (r(3) == 0) b.resize(b.size() - r(uint32_t(b.size() - 2)));
    for (int f = int(r(2)); f > 0; f--) b[2 + r(uint32_t(b.size() - 2))] ^= uint8_t(1 << r(8));
    return b;
}

// Chains side by side (prepletene) of 2 or 3 chains, with new sizes that stop the walks
// anywhere, so that later walks go on past where earlier ones stopped; then a cut and a
// flipped byte now and then.
inline std::vector<uint8_t> prepletene_nahodne(std::mt19937 &g) {
    auto r = [&](uint32_t n) { return uint32_t(g() % n); };
    const uint32_t mozne[] = {0, 3, 40, 100, 200, 500, 1000, 30000, 0x7FFFFFFF, 0xFFFFFFFF};
    std::vector<uint32_t> sizes(1 + r(40));
    for (auto &v : sizes) v = mozne[r(10)];
    std::vector<uint8_t> b = prepletene(1 + int(r(60)), 2 + int(r(2)), sizes);
    if (r(3) == 0) b.resize(b.size() - r(uint32_t(b.size() - 2)));
    for (int f = int(r(2)); f > 0; f--) b[2 + r(uint32_t(b.size() - 2))] ^= uint8_t(1 << r(8));
    return b;
}

} // namespace rr
