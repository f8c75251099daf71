// The difference file as a buffered output stream over a dos handle.
#include <cstring>

#include "create/create.h"
#include "dos/dos.h"

int dif = -1;
int64_t difpos = 0;
int difchyba = 0;

uint8_t difbuf[DIFBUF];
uint32_t difplny = 0;

void dif_flush() {
    if (difplny > 0 && !difchyba && dos_write(dif, difbuf, difplny) != int32_t(difplny))
        difchyba = 1;
    difplny = 0;
}

void dif_put_cez(const void *data, uint32_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    difpos += n;
    while (n > 0) {
        uint32_t kus = DIFBUF - difplny < n ? DIFBUF - difplny : n;
        memcpy(difbuf + difplny, p, kus);
        difplny += kus;
        p += kus;
        n -= kus;
        if (difplny == DIFBUF) dif_flush();
    }
}

void dif_vrat(int64_t pos) {
    dif_flush();
    if (!difchyba && dos_seek(dif, pos) != pos) difchyba = 1;
    difpos = pos;
}
