// The checksum of a block held in memory, summed in parts side by side when it is large:
// a view's pages come from the file's cache, and each processor waits on its own. The
// same for a whole file read into memory, each part reading its stretch at its place.
#include <algorithm>

#include "diffile/crc.h"
#include "dos/dos.h"

namespace {

constexpr int64_t KUS = int64_t(2) << 20; // bytes a part sums at least
constexpr int KUSOV = 8;                  // parts at most

const uint8_t *sucetod = nullptr; // the bytes summed by the parts
int64_t sucetlen = 0;
int sucetkusy = 1;
uint32_t sucty[KUSOV]; // each part's register, fed from 0

int64_t kus_od(int t) {
    return sucetlen * t / sucetkusy;
}

int kusov(int64_t len) {
    return int(std::clamp<int64_t>(len / KUS, 1, std::min(KUSOV, dos_cpus())));
}

// blkcrc32 counts in 32 bits: a block is fed to it a gigabyte at a time.
uint32_t crc_useku(const uint8_t *b, int64_t len, uint32_t crc) {
    for (int64_t at = 0; at < len;) {
        uint32_t n = uint32_t(std::min<int64_t>(len - at, int64_t(1) << 30));
        crc = blkcrc32(b + at, n, crc);
        at += n;
    }
    return crc;
}

void sucet_kus(int t) {
    sucty[t] = crc_useku(sucetod + kus_od(t), kus_od(t + 1) - kus_od(t), 0);
}

// ---- A whole file read by parts --------------------------------------------------------

// Each part reads its stretch a piece at a time and sums each piece as soon as it is
// read, while it is in the cache, as fcrc32_cely does; the last one asks for one byte
// past the end, which must not come. The bytes go to their place in memory, or (not kept)
// each part's to a piece of its own. stavy[t]: 1 its stretch came whole, 0 the file ended
// sooner (or went on past the end), -1 a read failed.
constexpr int64_t CITAJ_KUS = int64_t(256) << 10;
constexpr int64_t VLASTNY_KUS = int64_t(64) << 10; // a piece of a part's own
int citajz = -1;                                   // the file
uint8_t *citajdo = nullptr;                        // where its bytes go, or nullptr
uint8_t *vlastne = nullptr; // else the parts' own pieces, one after the other
int stavy[KUSOV];

int citaj_usek(int t) {
    int64_t od = kus_od(t), po = kus_od(t + 1), kus = citajdo ? CITAJ_KUS : VLASTNY_KUS;
    uint32_t crc = 0;
    for (int64_t at = od; at < po; at += kus) {
        uint32_t n = uint32_t(std::min(po - at, kus));
        uint8_t *kam = citajdo ? citajdo + at : vlastne + t * VLASTNY_KUS;
        int32_t got = dos_readat(citajz, kam, n, at);
        if (got < 0) return -1;
        crc = blkcrc32(kam, uint32_t(got), crc);
        if (uint32_t(got) < n) return 0;
    }
    sucty[t] = crc;
    if (t + 1 < sucetkusy) return 1;
    uint8_t za;
    int32_t got = dos_readat(citajz, &za, 1, po);
    return got < 0 ? -1 : got == 0;
}

void citaj_kus(int t) {
    stavy[t] = citaj_usek(t);
}

} // namespace

uint32_t crc_pamat(const uint8_t *block, int64_t len) {
    sucetkusy = kusov(len);
    if (sucetkusy == 1) return crc_useku(block, len, CRC_START);
    sucetod = block;
    sucetlen = len;
    dos_parallel(sucet_kus, sucetkusy);
    uint32_t crc = CRC_START;
    for (int t = 0; t < sucetkusy; t++)
        crc = crc_spoj(crc, sucty[t], uint64_t(kus_od(t + 1) - kus_od(t)));
    return crc;
}

namespace {

int citaj(int handle, uint8_t *buf, int64_t len, uint32_t *crc) {
    sucetkusy = kusov(len);
    sucetlen = len;
    citajz = handle;
    citajdo = buf;
    dos_parallel(citaj_kus, sucetkusy);
    int stav = 1;
    *crc = CRC_START;
    for (int t = 0; t < sucetkusy; t++) {
        stav = std::min(stav, stavy[t]);
        if (stavy[t] == 1) *crc = crc_spoj(*crc, sucty[t], uint64_t(kus_od(t + 1) - kus_od(t)));
    }
    return stav;
}

} // namespace

uint32_t fcrc32_sucasne(int handle, uint8_t *buf, int64_t len, int *stav) {
    uint32_t crc;
    *stav = citaj(handle, buf, len, &crc);
    crc_readerr = *stav < 0;
    return crc;
}

bool fcrc32_kusmi(int handle, int64_t len, uint32_t *crc) {
    vlastne = static_cast<uint8_t *>(dos_alloc(size_t(KUSOV * VLASTNY_KUS)));
    if (!vlastne) return false;
    int stav = citaj(handle, nullptr, len, crc);
    dos_free(vlastne);
    vlastne = nullptr;
    return stav == 1;
}
