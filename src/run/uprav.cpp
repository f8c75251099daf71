// Directory path normalisation: drive, colon, absolute path, one trailing backslash.
#include <cstring>

#include "dos/dos.h"
#include "run/run.h"

namespace {

// Appends `tail` to `buf` (capacity PATHBUF); false when the result would not fit.
bool pripoj(char *buf, const char *tail) {
    size_t have = strlen(buf);
    if (have + strlen(tail) > PATHBUF - 1) return false;
    memcpy(buf + have, tail, strlen(tail) + 1);
    return true;
}

bool konci_lomitkom(const char *s) {
    size_t n = strlen(s);
    return n > 0 && s[n - 1] == '\\';
}

// The current directory of drive `letter` (folded to upper case), read with that drive
// made current for a moment; the current drive is the same afterwards.
bool adresar_jednotky(char letter, char *buf) {
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    int drive = letter - 'A';
    int remembered = dos_getdrive();
    if (drive < 0 || dos_setdrive(drive) != 0) return false;
    int got = dos_getcwd(buf, PATHBUF);
    dos_setdrive(remembered);
    return got == 0;
}

} // namespace

int uprav(char *path) {
    char p[PATHBUF];
    strcpy(p, path);
    for (char *c = p; *c; c++)
        if (*c == '/') *c = '\\';
    if (!p[0] && dos_getcwd(p, PATHBUF) != 0) return -1;
    if (!konci_lomitkom(p) && !pripoj(p, "\\")) return -1;
    if (!strchr(p, ':')) {
        char drive[3] = {char('A' + dos_getdrive()), ':', 0};
        char joined[PATHBUF] = "";
        if (!pripoj(joined, drive) || !pripoj(joined, p)) return -1;
        strcpy(p, joined);
    }
    char *colon = strchr(p, ':');
    if (colon == p) return -1; // no drive character in front of it
    const char *rest = colon + 1;
    if (rest[0] != '\\') {
        char joined[PATHBUF];
        if (!adresar_jednotky(colon[-1], joined)) return -1;
        if (!konci_lomitkom(joined) && !pripoj(joined, "\\")) return -1;
        if (!pripoj(joined, rest)) return -1;
        strcpy(p, joined);
    }
    strcpy(path, p);
    return 0;
}
