// The difference file of mode U, read through a buffer of its own. The header is read
// a byte or 13 bytes at a time; the buffer turns that into one system call per 64 KiB.
#include <cstring>

#include "dos/dos.h"
#include "update/update.h"

int difu = -1;
uint8_t difubuf[DIFU_BUF];
uint32_t difu_len = 0;
uint32_t difu_ofs = 0;

namespace {

int64_t difu_base = 0; // file position of difubuf[0]; the handle stands at base + len

// The next piece of the file into the buffer: 1, 0 at the end, -1 on a failed read.
// At the end of the file the buffer keeps what it holds, so a seek back stays inside.
int difu_fill() {
    int32_t got = dos_read(difu, difubuf, DIFU_BUF);
    if (got == 0) return 0;
    difu_base += difu_len;
    difu_len = difu_ofs = 0;
    if (got < 0) return -1;
    difu_len = uint32_t(got);
    return 1;
}

} // namespace

void difu_start(int handle) {
    difu = handle;
    difu_base = 0;
    difu_len = difu_ofs = 0;
}

int32_t difu_read(void *buf, uint32_t n) {
    uint8_t *out = static_cast<uint8_t *>(buf);
    uint32_t done = 0;
    while (done < n) {
        if (difu_ofs == difu_len) {
            int r = difu_fill();
            if (r == 0) break;
            if (r < 0) return done ? int32_t(done) : -1;
        }
        uint32_t piece = difu_len - difu_ofs;
        if (piece > n - done) piece = n - done;
        memcpy(out + done, difubuf + difu_ofs, piece);
        difu_ofs += piece;
        done += piece;
    }
    return int32_t(done);
}

const uint8_t *difu_dopredu(int64_t pos, uint32_t *n) {
    if (pos < difu_base + difu_ofs || pos >= difu_base + difu_len) return nullptr;
    *n = uint32_t(difu_base + difu_len - pos);
    return difubuf + (pos - difu_base);
}

int64_t difu_tell() {
    return difu_base + difu_ofs;
}

int64_t difu_seek(int64_t pos) {
    if (pos >= difu_base && pos <= difu_base + difu_len) {
        difu_ofs = uint32_t(pos - difu_base);
        return pos;
    }
    if (dos_seek(difu, pos) < 0) return -1;
    difu_base = pos;
    difu_len = difu_ofs = 0;
    return pos;
}
