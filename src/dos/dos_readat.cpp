// Reads at a place of a file: dos_readat, the one service that the parts of a job of
// dos_parallel may call, each on a stretch of its own.
//
// May not: touch the layer's state, which is the caller's: dos_errno, the fault
// countdown, or the position of the handle.
#include "dos/dos_sys.h"

#include <unistd.h>

#ifdef KAVLOR_FAULTS
int64_t dos_readat_zle = -1;
#endif

int32_t dos_readat(int handle, void *buf, uint32_t n, int64_t at) {
#ifdef KAVLOR_FAULTS
    if (dos_readat_zle >= at && dos_readat_zle - at < int64_t(n)) return -1;
#endif
    uint8_t *p = static_cast<uint8_t *>(buf);
    uint32_t done = 0;
    while (done < n) {
        ssize_t got = pread(handle, p + done, n - done, off_t(at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += uint32_t(got);
    }
    return int32_t(done);
}
