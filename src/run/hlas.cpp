// Reporting: finished texts to the console and the log.
#include <cstdio>

#include "run/run.h"

void hlas(const char *text) {
    fputs(text, stdout);
    fputs(text, beh.pro);
}

void zapis(const char *text) {
    fputs(text, beh.pro);
}

void tlacitelne(char *dst, int cap, const char *src) {
    if (cap <= 0) return;
    int i = 0;
    for (; i < cap - 1 && src[i]; i++) {
        unsigned char c = static_cast<unsigned char>(src[i]);
        dst[i] = (c < 32 || c == 127) ? '?' : src[i];
    }
    dst[i] = 0;
}

void hlas_cesta(const char *format, const char *path) {
    char shown[FULLPATH];
    char text[FULLPATH + 128];
    tlacitelne(shown, sizeof shown, path);
    snprintf(text, sizeof text, format, shown);
    hlas(text);
}
