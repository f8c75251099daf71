// The checksum of a block held in memory, summed in parts side by side when it is large:
// a view's pages come from the file's cache, and each processor waits on its own.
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

} // namespace

uint32_t crc_pamat(const uint8_t *block, int64_t len) {
    int najviac = std::min(KUSOV, dos_cpus());
    sucetkusy = int(std::clamp<int64_t>(len / KUS, 1, najviac));
    if (sucetkusy == 1) return crc_useku(block, len, CRC_START);
    sucetod = block;
    sucetlen = len;
    dos_parallel(sucet_kus, sucetkusy);
    uint32_t crc = CRC_START;
    for (int t = 0; t < sucetkusy; t++)
        crc = crc_spoj(crc, sucty[t], uint64_t(kus_od(t + 1) - kus_od(t)));
    return crc;
}
