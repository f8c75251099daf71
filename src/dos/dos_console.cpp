// The console: dos_cputs and dos_clreol, straight to the terminal.
//
// May not: write to standard output or standard error, which belong to the program.
#include "dos/dos_sys.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// ---- Console ----------------------------------------------------------------------

static int console() {
    static int tty = -2;
    if (tty == -2) tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return tty;
}

static void console_write(const char *p, size_t n) {
    int tty = console();
    while (tty >= 0 && n > 0) {
        ssize_t put = write(tty, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        p += put;
        n -= size_t(put);
    }
}

void dos_cputs(const char *text, size_t n) {
    if (dos_vetve_ticho) return;
    fflush(stdout);
    if (console() < 0) return;
    char out[512];
    while (n > 0) {
        size_t len = 0;
        for (; n > 0 && len + 3 <= sizeof out; text++, n--) {
            uint8_t c = uint8_t(*text);
            if (c == 219 || c == 176) { // full block U+2588, light shade U+2591
                out[len++] = char(0xE2);
                out[len++] = char(0x96);
                out[len++] = char(c == 219 ? 0x88 : 0x91);
            } else {
                out[len++] = char(c);
            }
        }
        console_write(out, len);
    }
}

void dos_clreol() {
    if (dos_vetve_ticho) return;
    fflush(stdout);
    console_write("\x1b[K", 3);
}
