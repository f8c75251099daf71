// A small, independent reader of difference files for tests: splits a file into its
// entries and records, rebuilds a new file from an entry and its old file, and lists
// the records in a short text form ("new 3", "old 16383", "old 4095 +4097/16",
// "old 9152 +40000/32") that tests compare with the expected lists.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "diffile/format.h"
#include "testutil.h"

namespace dr {

struct Record {
    uint16_t tag; // TAG_NEW, TAG_OLD, TAG_OLD16 or TAG_OLD32
    uint16_t len;
    int32_t shift;  // old data only
    tu::Bytes data; // new data only
};

struct Entry {
    std::string path;
    FileInfo sta, nov;
    std::vector<Record> records;
    size_t offset = 0; // of the file mark in the difference file
    size_t size = 0;   // bytes of the whole entry, mark to terminator
};

struct Dif {
    bool ok = false;   // signature, and every entry complete
    std::string error; // what was wrong when not ok
    std::vector<Entry> entries;
};

inline Dif parse(const tu::Bytes &f) {
    Dif d;
    size_t at = 2;
    auto fail = [&](const std::string &why) {
        d.error = why + " at offset " + std::to_string(at);
        return d;
    };
    if (f.size() < 2 || f[0] != SIGNATURE[0] || f[1] != SIGNATURE[1]) return fail("signature");
    while (at < f.size()) {
        Entry e;
        e.offset = at;
        if (f.size() - at < 4) return fail("short mark");
        for (int i = 0; i < 4; i++)
            if (f[at + i] != FILE_MARK[i]) return fail("bad mark");
        at += 4;
        while (at < f.size() && f[at] != 0) e.path += char(f[at++]);
        if (at >= f.size()) return fail("unterminated path");
        at++;
        if (f.size() - at < 2 * FILEINFO_SIZE) return fail("short FileInfo");
        fileinfo_unpack(&f[at], e.sta);
        fileinfo_unpack(&f[at + FILEINFO_SIZE], e.nov);
        at += 2 * FILEINFO_SIZE;
        for (;;) {
            if (f.size() - at < 2) return fail("short record word");
            uint16_t w = get16(&f[at]);
            at += 2;
            if (w == TERMINATOR) break;
            Record r{uint16_t(w & TAG_MASK), uint16_t(w & LEN_MASK), 0, {}};
            size_t need = r.tag == TAG_NEW     ? r.len
                          : r.tag == TAG_OLD16 ? 2
                          : r.tag == TAG_OLD32 ? 4
                                               : 0;
            if (f.size() - at < need) return fail("short record");
            if (r.tag == TAG_NEW) r.data.assign(f.begin() + long(at), f.begin() + long(at + need));
            if (r.tag == TAG_OLD16) r.shift = int16_t(get16(&f[at]));
            if (r.tag == TAG_OLD32) r.shift = int32_t(get32(&f[at]));
            at += need;
            e.records.push_back(r);
        }
        e.size = at - e.offset;
        d.entries.push_back(e);
    }
    d.ok = true;
    return d;
}

// The new file an entry makes from `old`; `ok` false when a record reads outside it.
inline tu::Bytes rebuild(const Entry &e, const tu::Bytes &old, bool *ok = nullptr) {
    tu::Bytes out;
    int64_t pos = 0;
    bool good = true;
    for (const Record &r : e.records) {
        if (r.tag == TAG_NEW) {
            out.insert(out.end(), r.data.begin(), r.data.end());
            continue;
        }
        pos += r.shift;
        if (pos < 0 || pos + r.len > int64_t(old.size())) {
            good = false;
            break;
        }
        out.insert(out.end(), old.begin() + pos, old.begin() + pos + r.len);
        pos += r.len;
    }
    if (ok) *ok = good;
    return out;
}

inline std::string text(const Record &r) {
    char s[64];
    if (r.tag == TAG_NEW)
        snprintf(s, sizeof s, "new %u", unsigned(r.len));
    else if (r.tag == TAG_OLD)
        snprintf(s, sizeof s, "old %u", unsigned(r.len));
    else
        snprintf(s, sizeof s, "old %u %+ld/%d", unsigned(r.len), long(r.shift),
                 r.tag == TAG_OLD16 ? 16 : 32);
    return s;
}

inline std::vector<std::string> list(const Entry &e) {
    std::vector<std::string> out;
    for (const Record &r : e.records) out.push_back(text(r));
    return out;
}

// The entry of `path`, or nullptr.
inline const Entry *find(const Dif &d, const std::string &path) {
    for (const Entry &e : d.entries)
        if (e.path == path) return &e;
    return nullptr;
}

} // namespace dr
