// Paths of mode U. A relative path comes from outside input: it must stay below the
// NEW root, and nothing already in the NEW tree may lead it elsewhere.
//
// The directories of an entry's path are entered by handle, one name at a time from the
// NEW root's handle, never following a link: a directory swapped for a link between a
// look and its use leads nowhere. The chain of held directories stays from one entry to
// the next, since the entries come in the walk's order and mostly share their
// directories; only what differs is entered anew.
#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "run/run.h"
#include "update/update.h"

namespace {

// held[0] is the NEW root, held[i] the directory of the path's first i names (meno[i]),
// held[0 .. pocet) open. A relative path of 254 characters has at most 127 directories.
constexpr int HLBKA = MAX_RELPATH / 2 + 1;
int held[HLBKA + 1];
char meno[HLBKA + 1][FULLPATH];
int pocet = 0;
char koren[FULLPATH]; // the root the chain belongs to

// The platform takes both as separators, so both must be checked as such.
bool oddelovac(char c) {
    return c == '\\' || c == '/';
}

// The name of rel from position i up to the next separator (or the end), into out.
size_t meno_od(const char *rel, size_t i, char *out) {
    size_t e = i;
    while (rel[e] && !oddelovac(rel[e])) e++;
    memcpy(out, rel + i, e - i);
    out[e - i] = 0;
    return e;
}

void pusti(int kolko) { // keeps the first `kolko` held directories
    while (pocet > kolko) dos_close(held[--pocet]);
}

// The root held, for the NEW root of this run; false when it cannot be entered.
bool drz_koren() {
    if (pocet > 0 && strcmp(koren, mena.nadr) == 0) return true;
    pusti(0);
    int h = dos_diropen(mena.nadr);
    if (h < 0) return false;
    held[0] = h;
    pocet = 1;
    snprintf(koren, sizeof koren, "%s", mena.nadr);
    return true;
}

// One more directory held: `name` in the last one held.
bool drz(const char *name) {
    if (pocet > HLBKA) return false;
    int h = dos_diropenat(held[pocet - 1], name);
    if (h < 0) return false;
    snprintf(meno[pocet], FULLPATH, "%s", name);
    held[pocet++] = h;
    return true;
}

// Walks rel's directories, keeping what is held of them: stops at the last separator,
// at the first directory that is not there (*stav 0) or at one that is anything but a
// directory (*stav 1); returns the position reached (behind its separator).
size_t vstup(const char *rel, int *stav) {
    *stav = 0;
    if (!drz_koren()) return 0;
    char name[FULLPATH];
    int uroven = 1; // the held chain matches rel's names up to here
    size_t dosiel = 0;
    for (size_t i = 0;;) {
        size_t e = meno_od(rel, i, name);
        if (!rel[e]) break; // the file's own name
        if (strcmp(name, ".") != 0) {
            if (uroven < pocet && strcmp(meno[uroven], name) == 0) {
                uroven++;
            } else {
                pusti(uroven);
                if (!drz(name)) {
                    dos_kind_t k = dos_kindat(held[pocet - 1], name);
                    if (k != DOS_NONE && k != DOS_DIR) *stav = 1;
                    pusti(uroven);
                    return *stav ? e : dosiel;
                }
                uroven++;
            }
        }
        dosiel = e + 1;
        i = e + 1;
    }
    pusti(uroven);
    return dosiel;
}

} // namespace

int cesta_mimo(const char *rel) {
    if (!rel[0] || oddelovac(rel[0]) || strchr(rel, ':')) return 1;
    for (const char *p = rel;;) {
        const char *e = p;
        while (*e && !oddelovac(*e)) e++;
        size_t n = size_t(e - p);
        if (n == 0 || (n == 2 && p[0] == '.' && p[1] == '.')) return 1;
        if (!*e) return 0;
        p = e + 1;
    }
}

int cesta_cez_odkaz(const char *rel, char *zly, int cap, size_t *skutocne) {
    int stav;
    size_t k = vstup(rel, &stav);
    *skutocne = stav ? 0 : k;
    if (!stav) return 0;
    size_t n = k < size_t(cap - 1) ? k : size_t(cap - 1);
    memcpy(zly, rel, n);
    zly[n] = 0;
    return 1;
}

int vytvor_adresare(const char *rel, size_t skutocne) {
    if (pocet == 0 && !drz_koren()) return DOSERR_NOPATH;
    char name[FULLPATH];
    for (size_t i = skutocne;;) {
        size_t e = meno_od(rel, i, name);
        if (!rel[e]) return 0;
        i = e + 1;
        if (strcmp(name, ".") == 0) continue;
        int err = dos_mkdirat(held[pocet - 1], name) == 0 ? 0 : dos_errno;
        if (!drz(name)) return err ? err : DOSERR_ACCESS;
    }
}

int adresar_noveho() {
    return pocet > 0 ? held[pocet - 1] : -1;
}

const char *meno_suboru(const char *rel) {
    const char *name = rel;
    for (const char *p = rel; *p; p++)
        if (oddelovac(*p)) name = p + 1;
    return name;
}

void cesty_uvolni() {
    pusti(0);
    koren[0] = 0;
}

// Characters of the relative path up to its last separator.
size_t adresar_dlzka(const char *rel) {
    size_t k = 0;
    for (size_t i = 0; rel[i]; i++)
        if (oddelovac(rel[i])) k = i + 1;
    return k;
}

int cesta_pridlha(const char *rel) {
    size_t r = strlen(rel), s = strlen(mena.sadr), n = strlen(mena.nadr);
    return s + r >= size_t(FULLPATH) || n + r >= size_t(FULLPATH) ||
           n + adresar_dlzka(rel) + TEMPNAME_LEN >= size_t(FULLPATH);
}
