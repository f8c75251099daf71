// The difference file as a buffered output stream over a dos handle.
#include <cstring>

#include "create/create.h"
#include "dos/dos.h"

// Record bytes collect in one 64 KiB buffer that goes, when full or on request, to the file handle
// or to a branch's memory; after a failure difchyba stays set and later output is dropped.
DifVystup vystup;

void dif_reset() {
    vystup.dif = -1;
    vystup.difpos = 0;
    vystup.difchyba = 0;
    vystup.difplny = 0;
    vystup.pamat = nullptr;
    vystup.pamatkap = vystup.pamatplne = 0;
}

void dif_flush() {
    if (vystup.pamat) {
        if (vystup.difplny > vystup.pamatkap - vystup.pamatplne)
            vystup.difchyba = 1;
        else
            memcpy(vystup.pamat + vystup.pamatplne, vystup.difbuf, vystup.difplny);
        vystup.pamatplne += vystup.difchyba ? 0 : vystup.difplny;
        vystup.difplny = 0;
        return;
    }
    if (vystup.difplny > 0 && !vystup.difchyba &&
        dos_write(vystup.dif, vystup.difbuf, vystup.difplny) != int32_t(vystup.difplny))
        vystup.difchyba = 1;
    // Emptied even after a failure, or the loop in dif_put_cez would find no room and never end.
    vystup.difplny = 0;
}

void dif_put_cez(const void *data, uint32_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    vystup.difpos += n;
    while (n > 0) {
        // With 65530 bytes buffered and n = 10, 6 fill the buffer and 4 start the next.
        uint32_t kus = DIFBUF - vystup.difplny < n ? DIFBUF - vystup.difplny : n;
        memcpy(vystup.difbuf + vystup.difplny, p, kus);
        vystup.difplny += kus;
        p += kus;
        n -= kus;
        if (vystup.difplny == DIFBUF) dif_flush();
    }
}

void dif_vrat(int64_t pos) {
    // Flushed before the seek, or the dropped bytes would land at pos.
    dif_flush();
    if (!vystup.difchyba && dos_seek(vystup.dif, pos) != pos) vystup.difchyba = 1;
    vystup.difpos = pos;
}
