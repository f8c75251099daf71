// The old file as an image in memory and the new file behind a large buffer: mode U
// then reads the old file once and writes the new one in few calls. The new file's
// checksum is summed over the bytes as they are handed to the file; only when a write
// failed is it read back, and then it shows the damage. Old data goes from the image
// straight into that buffer.
//
// A large old file's image is a view of the file (its cached pages, neither copied nor
// faulted in as fresh memory), whatever its size: the records of edited text copy a few
// bytes each from all over the old file, so reads in pieces would cost a call or more
// per record, while the view's pages are the system's cache, which it takes back when
// memory runs short. The view is only used when the file had its length still after
// the checksum was summed over it. Should it change later, the new file is built from
// the changed bytes (zeros where it was cut), and its own checksum fails. Only where the
// system gives no view is a file above IMAGE_MAX read in pieces, as it is needed.
#include <algorithm>
#include <cstring>

#include "diffile/crc.h"
#include "dos/dos.h"
#include "run/run.h"
#include "update/update.h"

namespace {
uint8_t novybuf[OUT_BUF];
} // namespace

Obraz obr;
Vystup vyst{.outbuf = novybuf};

namespace {

constexpr int64_t IMAGE_MAX = int64_t(256) << 20; // larger ones are not read into memory
constexpr int64_t VIEW_MIN = int64_t(1) << 20;    // smaller ones are read: that costs less

uint8_t *obrazbuf = nullptr; // the image of a file that is read
size_t obrazcap = 0;         // bytes allocated for it (grow-only)
uint32_t outcrc = CRC_START; // of every byte written to the new file so far
int outfailed = 0;           // a write of the new file failed

bool room(int64_t len) {
    if (size_t(len) <= obrazcap && obrazbuf) return true;
    dos_free(obrazbuf);
    obrazcap = 0;
    obrazbuf = static_cast<uint8_t *>(dos_allocvelky(size_t(len) + 1));
    if (obrazbuf) obrazcap = size_t(len) + 1;
    return obrazbuf != nullptr;
}

// The file's view as its image, with the checksum over it; false when there is none or
// the file changed while it was summed.
bool view_crc(int handle, int64_t len, uint32_t *crc) {
    const uint8_t *view = dos_view(handle, len);
    if (!view) return false;
    *crc = crc_pamat(view, len);
    if (!dos_view_whole() || dos_length(handle) != len) {
        dos_view_end();
        return false;
    }
    crc_readerr = 0;
    obr.obraz = view;
    obr.obrazlen = len;
    return true;
}

} // namespace

uint32_t stary_crc(int handle) {
    obr.obrazlen = -1;
    obr.obrazpos = 0;
    int64_t len = dos_length(handle);
    uint32_t crc = CRC_START;
    if (len >= VIEW_MIN && view_crc(handle, len, &crc)) return crc;
    int ok = 0;
    if (len >= 0 && len <= IMAGE_MAX && room(len)) {
        crc = fcrc32_cely(handle, obrazbuf, len, &ok);
        if (ok == 1) {
            obr.obraz = obrazbuf;
            obr.obrazlen = len;
            return crc;
        }
    }
    // Not imaged, or the file changed while it was read: summed the usual way.
    return fcrc32(handle, pol.bf1, nast.VELBUF);
}

void stary_seek(int handle, int64_t pos) {
    if (obr.obrazlen < 0)
        dos_seek(handle, pos);
    else
        obr.obrazpos = pos;
}

int32_t stary_citaj(int handle, uint8_t *buf, uint32_t n) {
    if (obr.obrazlen < 0) return dos_read(handle, buf, n);
    uint32_t k = z_obrazu(n);
    if (k > 0) memcpy(buf, obr.obraz + obr.obrazpos, k);
    obr.obrazpos += k;
    return int32_t(k);
}

void stary_koniec() {
    obr.obrazlen = -1;
    dos_view_end();
}

void obraz_reset() {
    obr.obraz = nullptr;
    obr.obrazlen = -1;
    obr.obrazpos = 0;
}

void novy_zaciatok() {
    vyst.outlen = vyst.suma = 0;
    outcrc = CRC_START;
    outfailed = 0;
}

// The bytes that do not fit: the buffer goes out, full, as often as needed.
void novy_zapis_cez(int handle, const uint8_t *data, uint32_t n) {
    while (n > 0) {
        if (vyst.outlen == OUT_BUF) novy_dopis(handle);
        uint32_t k = OUT_BUF - vyst.outlen < n ? OUT_BUF - vyst.outlen : n;
        memcpy(vyst.outbuf + vyst.outlen, data, k);
        vyst.outlen += k;
        data += k;
        n -= k;
    }
}

// The checksum is summed over each buffer as it goes out, which is every byte in order.
void novy_dopis(int handle) {
    novy_dosumuj();
    if (vyst.outlen > 0 && dos_write(handle, vyst.outbuf, vyst.outlen) != int32_t(vyst.outlen))
        outfailed = 1;
    vyst.outlen = vyst.suma = 0;
}

void novy_dosumuj() {
    outcrc = blkcrc32(vyst.outbuf + vyst.suma, vyst.outlen - vyst.suma, outcrc);
    vyst.suma = vyst.outlen;
}

void novy_pridaj_sucet(uint32_t crc, uint64_t len) {
    outcrc = crc_spoj(outcrc, crc, len);
}

void novy_kusy(int handle, const uint8_t *buf, uint32_t kusov) {
    for (uint32_t i = 0; i < kusov; i++)
        if (dos_write(handle, buf + uint64_t(i) * OUT_BUF, OUT_BUF) != int32_t(OUT_BUF))
            outfailed = 1;
}

uint32_t novy_crc(int handle) {
    novy_dopis(handle);
    if (outfailed) return fcrc32(handle, vyst.outbuf, OUT_BUF);
    crc_readerr = 0;
    return outcrc;
}

void update_uvolni() {
    dos_view_end();
    dos_free(obrazbuf);
    obrazbuf = nullptr;
    obr.obraz = nullptr;
    obrazcap = 0;
    obr.obrazlen = -1;
    novy_zaciatok();
    citac_uvolni();
    cesty_uvolni();
}
