// The old file as an image in memory and the new file behind a large buffer: mode U
// then reads the old file once and writes the new one in few calls. The new file's
// checksum is summed over the bytes as they are handed to the file; only when a write
// failed is it read back, and then it shows the damage. Old data goes from the image
// straight into that buffer.
#include <cstring>

#include "diffile/crc.h"
#include "dos/dos.h"
#include "run/run.h"
#include "update/update.h"

uint8_t *image = nullptr;
int64_t imagelen = -1;
int64_t imagepos = 0;
uint8_t outbuf[OUT_BUF];
uint32_t outlen = 0;

namespace {

constexpr int64_t IMAGE_MAX = int64_t(256) << 20; // larger old files are read in pieces

size_t imagecap = 0;         // bytes allocated for the image (grow-only)
uint32_t outcrc = CRC_START; // of every byte written to the new file so far
int outfailed = 0;           // a write of the new file failed

bool room(int64_t len) {
    if (size_t(len) <= imagecap && image) return true;
    dos_free(image);
    imagecap = 0;
    image = static_cast<uint8_t *>(dos_allocvelky(size_t(len) + 1));
    if (image) imagecap = size_t(len) + 1;
    return image != nullptr;
}

} // namespace

uint32_t stary_crc(int handle) {
    imagelen = -1;
    imagepos = 0;
    int64_t len = dos_length(handle);
    int ok = 0;
    if (len >= 0 && len <= IMAGE_MAX && room(len)) {
        uint32_t crc = fcrc32_cely(handle, image, len, &ok);
        if (ok == 1) {
            imagelen = len;
            return crc;
        }
    }
    // Not imaged, or the file changed while it was read: summed the usual way.
    return fcrc32(handle, bf1, VELBUF);
}

void stary_seek(int handle, int64_t pos) {
    if (imagelen < 0)
        dos_seek(handle, pos);
    else
        imagepos = pos;
}

int32_t stary_citaj(int handle, uint8_t *buf, uint32_t n) {
    if (imagelen < 0) return dos_read(handle, buf, n);
    uint32_t k = z_obrazu(n);
    if (k > 0) memcpy(buf, image + imagepos, k);
    imagepos += k;
    return int32_t(k);
}

void stary_koniec() {
    imagelen = -1;
}

void novy_zaciatok() {
    outlen = 0;
    outcrc = CRC_START;
    outfailed = 0;
}

// The bytes that do not fit: the buffer goes out, full, as often as needed.
void novy_zapis_cez(int handle, const uint8_t *data, uint32_t n) {
    while (n > 0) {
        if (outlen == OUT_BUF) novy_dopis(handle);
        uint32_t k = OUT_BUF - outlen < n ? OUT_BUF - outlen : n;
        memcpy(outbuf + outlen, data, k);
        outlen += k;
        data += k;
        n -= k;
    }
}

// The checksum is summed over each buffer as it goes out, which is every byte in order.
void novy_dopis(int handle) {
    outcrc = blkcrc32(outbuf, outlen, outcrc);
    if (outlen > 0 && dos_write(handle, outbuf, outlen) != int32_t(outlen)) outfailed = 1;
    outlen = 0;
}

uint32_t novy_crc(int handle) {
    novy_dopis(handle);
    if (outfailed) return fcrc32(handle, outbuf, OUT_BUF);
    crc_readerr = 0;
    return outcrc;
}

void subory_uvolni() {
    dos_free(image);
    image = nullptr;
    imagecap = 0;
    imagelen = -1;
    novy_zaciatok();
}
