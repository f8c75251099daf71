// Paths of mode U. A relative path comes from outside input: it must stay below the
// NEW root, and nothing already in the NEW tree may lead it elsewhere.
//
// The directories of an entry's path are entered by handle, one name at a time from the
// root's handle, never following a link: a directory swapped for a link between a look
// and its use leads nowhere. So are those of its old file, from the OLD root's: nothing
// outside the OLD tree is read as an old file. Each tree's chain of held directories
// stays from one entry to the next (dos_chain), since the entries come in the walk's
// order and mostly share their directories; only what differs is entered anew.
#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "run/run.h"
#include "update/update.h"

namespace {

// The NEW tree's directories of the last entry, and the OLD tree's of the last old file.
dos_chain novy, stary;

// The platform takes both as separators, so both must be checked as such.
bool oddelovac(char c) {
    return c == '\\' || c == '/';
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

int cesta_cez_odkaz(const char *rel, char *zly, int cap) {
    size_t k;
    if (dos_chain_root(&novy, mena.nadr) < 0 || dos_chain_enter(&novy, rel, &k) >= 0 ||
        dos_errno != DOSERR_NOPATH)
        return 0;
    while (rel[k] && !oddelovac(rel[k])) k++;
    size_t n = k < size_t(cap - 1) ? k : size_t(cap - 1);
    memcpy(zly, rel, n);
    zly[n] = 0;
    return 1;
}

int vytvor_adresare(const char *rel) {
    if (dos_chain_root(&novy, mena.nadr) < 0) return DOSERR_NOPATH;
    return dos_chain_make(&novy, rel) < 0 ? dos_errno : 0;
}

int adresar_noveho() {
    return dos_chain_dir(&novy);
}

int otvor_minuly(const char *rel) {
    return dos_chain_open(&stary, mena.sadr, rel);
}

const char *meno_suboru(const char *rel) {
    const char *name = rel;
    for (const char *p = rel; *p; p++)
        if (oddelovac(*p)) name = p + 1;
    return name;
}

void cesty_uvolni() {
    dos_chain_close(&novy);
    dos_chain_close(&stary);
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
