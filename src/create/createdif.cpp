// Mode C's top level: the difference file with its signature and the walk of the NEW
// tree, all files of a directory first, then its subdirectories, depth first.
#include <cstdio>
#include <cstring>

#include "create/create.h"
#include "create/rychly.h"
#include "diffile/format.h"
#include "dos/dos.h"
#include "run/run.h"

namespace {

constexpr uint8_t FILE_MASK = FA_RDONLY | FA_HIDDEN | FA_SYSTEM | FA_ARCH; // 0x27
constexpr uint8_t DIR_MASK = FA_DIREC;                                     // 0x10

// The difference file and the log, which the walk must not take into the difference
// file when they lie inside the NEW tree.
dos_id difid, proid;
bool mamdifid, mamproid;

// A message about the entry `name` of the directory `path`, composed once.
void hlas_meno(const char *format, const char *path, const char *name) {
    char shownpath[FULLPATH], shownname[FULLPATH];
    char text[2 * FULLPATH + 128];
    tlacitelne(shownpath, sizeof shownpath, path);
    tlacitelne(shownname, sizeof shownname, name);
    snprintf(text, sizeof text, format, shownpath, shownname);
    hlas(text);
}

// Characters of the relative path of `name` in the directory `path`.
size_t relativna(const char *path, const char *name) {
    return strlen(path) - strlen(nadr) + strlen(name);
}

// dst = a + b + c, in a buffer of FULLPATH bytes; the callers have checked the lengths.
void spoj(char *dst, const char *a, const char *b, const char *c) {
    size_t la = strlen(a), lb = strlen(b), lc = strlen(c);
    if (la + lb + lc >= size_t(FULLPATH)) {
        dst[0] = 0;
        return;
    }
    memcpy(dst, a, la);
    memcpy(dst + la, b, lb);
    memcpy(dst + la + lb, c, lc + 1);
}

bool vlastny(const char *fullpath) {
    dos_id id;
    if (dos_pathid(fullpath, &id) != 0) return false;
    return (mamdifid && dos_sameid(id, difid)) || (mamproid && dos_sameid(id, proid));
}

// One entry of the file pass.
void subor(const char *path, const char *name) {
    if (strchr(name, '\\')) {
        hlas_meno("!!! Nazov '%s%s' obsahuje spatne lomitko, subor vynechany\n", path, name);
        errlvl = 4;
        return;
    }
    if (relativna(path, name) > size_t(MAX_RELPATH)) {
        hlas_meno("!!! Cesta '%s%s' je dlhsia ako 254 znakov, subor vynechany\n", path, name);
        errlvl = 4;
        return;
    }
    char fullpath[FULLPATH];
    spoj(fullpath, path, name, "");
    if (vlastny(fullpath)) return;
    spracuj(fullpath);
}

// One entry of the directory pass, already known to be a directory.
void adresar(const char *path, const char *name) {
    if (strchr(name, '\\')) {
        hlas_meno("!!! Nazov '%s%s' obsahuje spatne lomitko, adresar vynechany\n", path, name);
        errlvl = 4;
        return;
    }
    // Its relative path and a backslash, plus at least one character of a file name.
    if (relativna(path, name) + 2 > size_t(MAX_RELPATH)) {
        hlas_meno("!!! Cesta '%s%s\\' je prilis dlha, adresar vynechany\n", path, name);
        errlvl = 4;
        return;
    }
    char subpath[FULLPATH];
    spoj(subpath, path, name, "\\");
    prehladaj(subpath);
}

void suborypass(const char *path, dos_ffblk *ff) {
    char pattern[FULLPATH];
    snprintf(pattern, sizeof pattern, "%s*.*", path);
    for (int found = dos_findfirst(pattern, FILE_MASK, ff); found == 0 && !vystup.difchyba;
         found = dos_findnext(ff))
        subor(path, ff->name);
    dos_findclose(ff);
}

void adresarepass(const char *path, dos_ffblk *ff) {
    char pattern[FULLPATH];
    snprintf(pattern, sizeof pattern, "%s*.*", path);
    for (int found = dos_findfirst(pattern, DIR_MASK, ff); found == 0 && !vystup.difchyba;
         found = dos_findnext(ff))
        if (ff->name[0] != '.' && (ff->attr & FA_DIREC)) adresar(path, ff->name);
    dos_findclose(ff);
}

void poznaj_vlastne() {
    mamdifid = dos_handleid(vystup.dif, &difid) == 0;
    mamproid = dos_streamid(pro, &proid) == 0;
}

} // namespace

// Each level has its own search record, so a directory's search goes on undisturbed
// after the recursion into one of its subdirectories. The depth is bounded: every level
// adds at least two characters to a relative path of at most 254.
void prehladaj(const char *path) {
    char cwd[FULLPATH];
    bool mamcwd = dos_getcwd(cwd, sizeof cwd) == 0;
    dos_ffblk ff;

    char name[FULLPATH];
    snprintf(name, sizeof name, "%s", path);
    size_t len = strlen(name);
    if (len > 0) name[len - 1] = 0; // a root "C:\" leaves "C:", its drive's current directory

    if (dos_chdir(name) != 0) {
        char shown[FULLPATH];
        char text[FULLPATH + 64];
        tlacitelne(shown, sizeof shown, path);
        snprintf(text, sizeof text, "!!! Adresar %s sa neda nastavit!\n", shown);
        hlas(text);
        errlvl = 3;
    } else {
        suborypass(path, &ff);
        if (!vystup.difchyba) adresarepass(path, &ff);
    }
    if (mamcwd) dos_chdir(cwd);
}

int16_t createdif() {
    char line[128];
    snprintf(line, sizeof line,
             "Param. hladania:  buf %u, dalsi buf pri nezh. %d, nazad pri zhode min. %d \n",
             unsigned(VELBUF), int(VELPRE), int(VELVRA));
    zapis(line);

    bf1 = static_cast<uint8_t *>(dos_alloc(VELBUF));
    if (bf1) kod.bf2buf = static_cast<uint8_t *>(dos_alloc(VELBUF));
    kod.bf2 = kod.bf2buf;
    if (!bf1 || !kod.bf2buf) {
        hlas("\n!!! Malo pamati!\n");
        return 1;
    }
    bytesdif = bytesnew = bytesold = files = 0;

    vystup.dif = dos_creat(difn, 0);
    if (vystup.dif == -1) {
        char shown[PATHBUF];
        char text[PATHBUF + 64];
        tlacitelne(shown, sizeof shown, difn);
        snprintf(text, sizeof text, "!!! Chyba vytvorenia rozdieloveho suboru '%s'\n", shown);
        hlas(text);
        return 2;
    }
    vystup.difpos = 0;
    vystup.difchyba = 0;
    dif_put(SIGNATURE, sizeof SIGNATURE);
    poznaj_vlastne();

    // Room for any directory the run may start in, not only for the tree's paths.
    static char cwd[4096];
    bool mamcwd = dos_getcwd(cwd, sizeof cwd) == 0;
    prehladaj(nadr);
    if (mamcwd) dos_chdir(cwd);

    dif_flush();
    // Left-out entries may have left bytes behind the end.
    if (!vystup.difchyba && dos_length(vystup.dif) > vystup.difpos &&
        dos_chsize(vystup.dif, vystup.difpos) != 0)
        vystup.difchyba = 1;
    bytesdif = vystup.difpos;
    if (dos_close(vystup.dif) != 0) vystup.difchyba = 1;
    vystup.dif = -1;
    if (vystup.difchyba) {
        char shown[PATHBUF];
        char text[PATHBUF + 64];
        tlacitelne(shown, sizeof shown, difn);
        snprintf(text, sizeof text, "!!! Chyba zapisu do rozdieloveho suboru '%s'\n", shown);
        hlas(text);
        return 2;
    }
    return errlvl;
}

void create_reset() {
    kod = Kodovac{};
    dif_reset();
    rychly_reset();
}

void create_uvolni() {
    dos_free(kod.bf2buf);
    kod.bf2buf = kod.bf2 = nullptr;
    rychly_uvolni();
}
