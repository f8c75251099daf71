// The difference file: every constant of the on-disk format, once.
//
// Layout: the signature, then one entry per file of the NEW tree:
//   file mark, relative path and a byte 0, old FileInfo, new FileInfo,
//   data records, terminator.
// Every number is little-endian and is read and written byte by byte.
#pragma once

#include <cstdint>

constexpr uint8_t SIGNATURE[2] = {0x44, 0x46};             // "DF", the first two bytes
constexpr uint16_t SIGNATURE_WORD = 0x4644;                // the same, as a 16-bit word
constexpr uint8_t FILE_MARK[4] = {0x12, 0x35, 0x7A, 0xD0}; // opens every entry
constexpr int FILE_MARK_SIZE = 4;
constexpr int MAX_RELPATH = 254;     // characters of a relative path, without its 0
constexpr int FILEINFO_SIZE = 13;    // bytes of a FileInfo record
constexpr int32_t MISSING_SIZE = -1; // `size` of the old FileInfo when there was no old file
constexpr int64_t MAX_FILE_SIZE =
    0x7FFFFFFF;                      // the largest size a FileInfo can hold (signed 32 bits)
constexpr int64_t RESYNC_START = 25; // where the first search after a damaged mark begins

constexpr uint16_t TAG_MASK = 0xC000;  // bits 15-14 of a record word
constexpr uint16_t LEN_MASK = 0x3FFF;  // bits 13-0: bytes of the new file the record makes
constexpr uint16_t TAG_NEW = 0x0000;   // literal bytes follow
constexpr uint16_t TAG_OLD = 0x4000;   // old data, shift 0
constexpr uint16_t TAG_OLD16 = 0x8000; // old data, 16-bit signed shift follows
constexpr uint16_t TAG_OLD32 = 0xC000; // old data, 32-bit signed shift follows
constexpr uint16_t MAX_RECORD = 16383; // the largest record length
constexpr uint16_t TERMINATOR = 0;     // record word that ends an entry

static_assert(MAX_RECORD == LEN_MASK);
static_assert((TAG_MASK & LEN_MASK) == 0);

// Little-endian numbers, byte by byte.
inline void put16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t *p, uint32_t v) {
    put16(p, uint16_t(v));
    put16(p + 2, uint16_t(v >> 16));
}
inline uint16_t get16(const uint8_t *p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t get32(const uint8_t *p) {
    return get16(p) | uint32_t(get16(p + 2)) << 16;
}

// The description of one file. `ftime` is the time word then the date word, as the 4
// bytes the platform reports; it is stored, compared and restored as one unit.
struct FileInfo {
    uint8_t attr;
    int32_t size;
    uint8_t ftime[4];
    uint32_t crc;
};

inline void fileinfo_pack(const FileInfo &fi, uint8_t out[FILEINFO_SIZE]) {
    out[0] = fi.attr;
    put32(out + 1, uint32_t(fi.size));
    for (int i = 0; i < 4; i++) out[5 + i] = fi.ftime[i];
    put32(out + 9, fi.crc);
}
inline void fileinfo_unpack(const uint8_t in[FILEINFO_SIZE], FileInfo &fi) {
    fi.attr = in[0];
    fi.size = int32_t(get32(in + 1));
    for (int i = 0; i < 4; i++) fi.ftime[i] = in[5 + i];
    fi.crc = get32(in + 9);
}
// The old FileInfo of an entry without an old file: 00 FF FF FF FF and eight 00.
inline FileInfo fileinfo_missing() {
    return FileInfo{0, MISSING_SIZE, {0, 0, 0, 0}, 0};
}

// Whether mode C could have written these sizes: a new size of 0 to MAX_FILE_SIZE, an old
// size of 0 to MAX_FILE_SIZE or MISSING_SIZE. Read as the unsigned 32 bits they are stored in,
// anything else is 2 GiB or more.
inline bool velkosti_mozne(const FileInfo &sta, const FileInfo &nov) {
    return nov.size >= 0 && (sta.size >= 0 || sta.size == MISSING_SIZE);
}
