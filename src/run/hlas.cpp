// Reporting: finished texts to the console and the log.
#include <cstdint>
#include <cstdio>

#include "run/run.h"

void hlas(const char *text) {
    fputs(text, stdout);
    fputs(text, beh.pro);
}

void zapis(const char *text) {
    fputs(text, beh.pro);
}

namespace {

bool pokracovanie(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Bytes of the valid UTF-8 sequence at s (its code point in *cp), or 0 when s does not
// begin one: overlong forms, surrogates and code points above U+10FFFF are not valid.
int utf8(const unsigned char *s, uint32_t *cp) {
    unsigned char c = s[0];
    int n;
    uint32_t min;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, min = 0x80, *cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, min = 0x800, *cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, min = 0x10000, *cp = c & 0x07;
    } else {
        return 0;
    }
    for (int k = 1; k < n; k++) {
        if (!pokracovanie(s[k])) return 0; // the string's 0 ends it here too
        *cp = *cp << 6 | (s[k] & 0x3F);
    }
    if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return 0;
    return n;
}

// The controls a terminal acts on: C0, DEL and C1 (0x9B alone, or U+009B, is the 8-bit CSI).
bool riadiaci(uint32_t c) {
    return c < 32 || (c >= 127 && c <= 0x9F);
}

} // namespace

void tlacitelne(char *dst, int cap, const char *src) {
    if (cap <= 0) return;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(src);
    int i = 0;
    while (*s && i < cap - 1) {
        uint32_t cp;
        int n = *s >= 0x80 ? utf8(s, &cp) : 0;
        if (n == 0) { // one byte: ASCII, or a byte of no valid sequence (kept unless C1)
            dst[i++] = riadiaci(*s) ? '?' : char(*s);
            s++;
        } else if (riadiaci(cp)) {
            dst[i++] = '?';
            s += n;
        } else {
            if (i + n > cap - 1) break; // never half a character
            for (int k = 0; k < n; k++) dst[i++] = char(s[k]);
            s += n;
        }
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
