// Mode U tests: hand-made difference files and a run of mode U in this process.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "diffile/crc.h"
#include "diffile/format.h"
#include "run/run_common.h"
#include "testutil.h"

namespace ut {

// The four bytes of a packed MS-DOS time and date (time word first).
inline std::vector<uint8_t> dostime(int y, int mo, int d, int h, int mi, int s) {
    uint16_t t = uint16_t(h << 11 | mi << 5 | s / 2);
    uint16_t dt = uint16_t((y - 1980) << 9 | mo << 5 | d);
    return {uint8_t(t), uint8_t(t >> 8), uint8_t(dt), uint8_t(dt >> 8)};
}

inline const std::vector<uint8_t> T1 = dostime(1993, 5, 17, 14, 30, 10);

inline FileInfo info(const tu::Bytes &content, const std::vector<uint8_t> &ft = T1) {
    FileInfo fi{};
    fi.size = int32_t(content.size());
    for (int i = 0; i < 4; i++) fi.ftime[i] = ft[size_t(i)];
    fi.crc = blkcrc32(content.data(), uint32_t(content.size()), CRC_START);
    return fi;
}

// A difference file built piece by piece.
struct Dif {
    tu::Bytes b{0x44, 0x46};

    Dif &raw(const tu::Bytes &x) {
        b.insert(b.end(), x.begin(), x.end());
        return *this;
    }
    Dif &w16(uint16_t v) { return raw({uint8_t(v), uint8_t(v >> 8)}); }
    Dif &w32(uint32_t v) { return w16(uint16_t(v)).w16(uint16_t(v >> 16)); }
    Dif &mark() { return raw({0x12, 0x35, 0x7A, 0xD0}); }
    Dif &fileinfo(const FileInfo &fi) {
        uint8_t p[FILEINFO_SIZE];
        fileinfo_pack(fi, p);
        return raw(tu::Bytes(p, p + FILEINFO_SIZE));
    }
    Dif &header(const std::string &path, const FileInfo &sta, const FileInfo &nov) {
        raw(tu::Bytes(path.begin(), path.end())).raw({0});
        return fileinfo(sta).fileinfo(nov);
    }
    Dif &entry(const std::string &path, const FileInfo &sta, const FileInfo &nov) {
        return mark().header(path, sta, nov);
    }
    Dif &lit(const tu::Bytes &data) { return w16(uint16_t(data.size())).raw(data); }
    Dif &old(uint16_t len) { return w16(uint16_t(0x4000 | len)); }
    Dif &old16(uint16_t len, int16_t shift) {
        return w16(uint16_t(0x8000 | len)).w16(uint16_t(shift));
    }
    Dif &old32(uint16_t len, int32_t shift) {
        return w16(uint16_t(0xC000 | len)).w32(uint32_t(shift));
    }
    Dif &end() { return w16(0); }
    // A whole entry of literal data for a file without an old counterpart.
    Dif &plain(const std::string &path, const tu::Bytes &content) {
        entry(path, fileinfo_missing(), info(content));
        for (size_t i = 0; i < content.size(); i += 16383)
            lit(tu::Bytes(content.begin() + long(i),
                          content.begin() + long(std::min(content.size(), i + 16383))));
        return end();
    }
};

inline tu::Bytes text(const std::string &s) {
    return tu::Bytes(s.begin(), s.end());
}

inline size_t count(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
    return n;
}

// The modification time of a file as local date and time, "1993-05-17 14:30:10".
inline std::string mtime(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return "none";
    struct tm tm;
    localtime_r(&st.st_mtime, &tm);
    char s[32];
    strftime(s, sizeof s, "%Y-%m-%d %H:%M:%S", &tm);
    return s;
}

// An OLD root, a NEW root, the difference file and the log in one temporary folder,
// with the runs of mode U on them.
struct Upd : tu::Pair {

    struct Res {
        int rc;
        std::string out, log;
    };
    // Mode U on `d` (written to the difference file first) with extra options.
    Res run(const Dif &d, std::vector<std::string> extra = {}) {
        tu::write_file(dif, d.b);
        return run_file(extra);
    }
    Res run_file(std::vector<std::string> extra = {}) {
        std::remove(log.c_str());
        rt::Beh b = rt::beh(args("u", extra));
        return Res{b.rc, b.out, tu::read_text(log)};
    }
};

} // namespace ut
