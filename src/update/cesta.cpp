// Paths of mode U. A relative path comes from outside input: it must stay below the
// NEW root, and nothing already in the NEW tree may lead it elsewhere.
#include <cstring>

#include "dos/dos.h"
#include "run/run.h"
#include "update/update.h"

namespace {

// The platform takes both as separators, so both must be checked as such.
bool oddelovac(char c) {
    return c == '\\' || c == '/';
}

// nadr followed by the first n characters of rel; both fit FULLPATH by their limits.
void predpona(char *out, const char *rel, size_t n) {
    size_t k = strlen(nadr);
    memcpy(out, nadr, k);
    memcpy(out + k, rel, n);
    out[k + n] = 0;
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
    char dir[FULLPATH];
    *skutocne = 0;
    for (size_t i = 0; rel[i]; i++) {
        if (!oddelovac(rel[i])) continue;
        predpona(dir, rel, i);
        dos_kind_t k = dos_kind(dir);
        if (k == DOS_DIR) {
            *skutocne = i + 1;
            continue;
        }
        if (k == DOS_NONE) return 0; // the rest is created below a real directory
        size_t n = i < size_t(cap - 1) ? i : size_t(cap - 1);
        memcpy(zly, rel, n);
        zly[n] = 0;
        return 1;
    }
    return 0;
}

int vytvor_adresare(const char *rel, size_t skutocne) {
    char dir[FULLPATH];
    for (size_t i = skutocne; rel[i]; i++) {
        if (!oddelovac(rel[i])) continue;
        predpona(dir, rel, i);
        if (dos_kind(dir) == DOS_DIR) continue;
        int err = dos_mkdir(dir) == 0 ? 0 : dos_errno;
        if (dos_kind(dir) != DOS_DIR) return err ? err : DOSERR_ACCESS;
    }
    return 0;
}

// Each name is taken by creating it: nothing can be put in its place between a look
// and the creation, and a link there is never followed.
int vytvor_docasny(const char *target, char *tmp, uint8_t attr) {
    const char *slash = target;
    for (const char *p = target; *p; p++)
        if (oddelovac(*p)) slash = p + 1;
    size_t k = size_t(slash - target);
    if (k + TEMPNAME_LEN >= size_t(FULLPATH)) {
        dos_errno = DOSERR_ACCESS;
        return -1;
    }
    memcpy(tmp, target, k);
    for (int n = 0; n < 1000; n++) {
        snprintf(tmp + k, FULLPATH - k, "KAV$%04d.TMP", n);
        int h = dos_creatnew(tmp, attr);
        if (h >= 0 || dos_errno != DOSERR_EXISTS) return h;
    }
    dos_errno = DOSERR_ACCESS;
    return -1;
}
