// Mode C's top level: the difference file with its signature and the walk of the NEW
// tree, all files of a directory first, then its subdirectories, depth first.
#include <cstdio>
#include <cstring>

#include "create/create.h"
#include "create/rychly.h"
#include "create/vetvy.h"
#include "diffile/format.h"
#include "dos/dos.h"
#include "run/run.h"

Prechod prechod;

namespace {

constexpr uint8_t FILE_MASK = FA_RDONLY | FA_HIDDEN | FA_SYSTEM | FA_ARCH; // 0x27
constexpr uint8_t DIR_MASK = FA_DIREC;                                     // 0x10

// The difference file (and the one it replaces, and the temporary one it is written
// under) and the log, which the walk must not take into the difference file when they
// lie inside the NEW tree.
dos_id difid, predid, proid;
bool mamdifid, mampredid, mamproid;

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
    return strlen(path) - strlen(mena.nadr) + strlen(name);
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

bool vlastny(int dir, const char *name) {
    dos_id id;
    if (dos_idat(dir, name, &id) != 0) return false;
    return (mamdifid && dos_sameid(id, difid)) || (mampredid && dos_sameid(id, predid)) ||
           (mamproid && dos_sameid(id, proid));
}

// A name that no relative path may hold: a backslash would split it in two, a colon
// is refused by mode U. Reported; true when the entry is left out.
bool zly_nazov(const char *path, const char *name, const char *druh) {
    const char *format = nullptr;
    if (strchr(name, '\\'))
        format = "!!! Nazov '%s%s' obsahuje spatne lomitko, %s vynechany\n";
    else if (strchr(name, ':'))
        format = "!!! Nazov '%s%s' obsahuje dvojbodku, %s vynechany\n";
    if (!format) return false;
    char shownpath[FULLPATH], shownname[FULLPATH];
    char text[2 * FULLPATH + 128];
    tlacitelne(shownpath, sizeof shownpath, path);
    tlacitelne(shownname, sizeof shownname, name);
    snprintf(text, sizeof text, format, shownpath, shownname, druh);
    hlas(text);
    beh.errlvl = 4;
    return true;
}

// One entry of the file pass in the held directory dir.
void subor(int dir, const char *path, const char *name) {
    if (zly_nazov(path, name, "subor")) return;
    if (relativna(path, name) > size_t(MAX_RELPATH)) {
        hlas_meno("!!! Cesta '%s%s' je dlhsia ako 254 znakov, subor vynechany\n", path, name);
        beh.errlvl = 4;
        return;
    }
    if (vlastny(dir, name)) return;
    char fullpath[FULLPATH];
    spoj(fullpath, path, name, "");
    prechod.adresar = dir;
    spracuj(fullpath);
}

void uroven(int rodic, const char *path, const char *name);

// One entry of the directory pass, already known to be a directory.
void adresar(int dir, const char *path, const char *name) {
    if (zly_nazov(path, name, "adresar")) return;
    // Its relative path and a backslash, plus at least one character of a file name.
    if (relativna(path, name) + 2 > size_t(MAX_RELPATH)) {
        hlas_meno("!!! Cesta '%s%s\\' je prilis dlha, adresar vynechany\n", path, name);
        beh.errlvl = 4;
        return;
    }
    char subpath[FULLPATH];
    spoj(subpath, path, name, "\\");
    uroven(dir, subpath, name);
}

void suborypass(int dir, const char *path, dos_ffblk *ff) {
    for (int found = dos_findfirstat(dir, FILE_MASK, ff); found == 0 && !vystup.difchyba;
         found = dos_findnext(ff))
        subor(dir, path, ff->name);
    dos_findclose(ff);
}

bool bodky(const char *name) { // "." and "..", the only names the walk passes over
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

void adresarepass(int dir, const char *path, dos_ffblk *ff) {
    for (int found = dos_findfirstat(dir, DIR_MASK, ff); found == 0 && !vystup.difchyba;
         found = dos_findnext(ff))
        if (!bodky(ff->name) && (ff->attr & FA_DIREC)) adresar(dir, path, ff->name);
    dos_findclose(ff);
}

// One level of the walk: the directory `name` of the held directory rodic (the root by
// its path when rodic is -1), entered by handle and never through a link, so that a
// directory swapped for one after the listing leads nowhere. Each level has its own
// search record, so a directory's search goes on undisturbed after the recursion into
// one of its subdirectories. The depth is bounded: every level adds at least two
// characters to a relative path of at most 254.
void uroven(int rodic, const char *path, const char *name) {
    dos_ffblk ff;
    int dir = rodic < 0 ? dos_diropen(path) : dos_diropenat(rodic, name);
    if (dir < 0) {
        char shown[FULLPATH];
        char text[FULLPATH + 64];
        tlacitelne(shown, sizeof shown, path);
        snprintf(text, sizeof text, "!!! Adresar %s sa neda nastavit!\n", shown);
        hlas(text);
        beh.errlvl = 3;
        return;
    }
    suborypass(dir, path, &ff);
    if (!vystup.difchyba) adresarepass(dir, path, &ff);
    prechod.adresar = -1;
    dos_close(dir);
}

void poznaj_vlastne() {
    mamdifid = dos_handleid(vystup.dif, &difid) == 0;
    mamproid = dos_streamid(beh.pro, &proid) == 0;
}

// The difference file is reached through its directory's handle. One that is there as
// a regular file is written under a temporary name beside it and takes its name only
// once it is complete, so a run that fails leaves it as it was; one that is not there
// yet is made under its own name and removed when the run fails. Anything else (a
// character device such as /dev/null, a link) is written directly, as is a file whose
// directory takes no new file.
enum Sposob { PRIAMO, DOCASNY, NOVY };
Sposob sposob = PRIAMO;
int difadresar = -1; // the directory of the difference file, held unless PRIAMO
char docasne_meno[DOS_TEMPNAME];
const char *difmeno; // the last name of difn

int vytvor_rozdielovy() {
    sposob = PRIAMO;
    mampredid = dos_pathid(mena.difn, &predid) == 0;
    dos_kind_t k = dos_kind(mena.difn);
    difmeno = mena.difn;
    for (const char *p = mena.difn; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':') difmeno = p + 1;
    bool regular = k == DOS_FILE && dos_canwrite(mena.difn) == 0;
    if (!*difmeno || !(regular || k == DOS_NONE)) return dos_creat(mena.difn, 0);
    char dir[PATHBUF];
    snprintf(dir, sizeof dir, "%.*s", int(difmeno - mena.difn), mena.difn);
    difadresar = dos_diropen(dir);
    int f = -1;
    if (difadresar >= 0)
        f = regular ? dos_creattempat(difadresar, docasne_meno, 0)
                    : dos_creatnewat(difadresar, difmeno, 0);
    if (f >= 0) {
        sposob = regular ? DOCASNY : NOVY;
        return f;
    }
    if (difadresar >= 0) dos_close(difadresar);
    difadresar = -1;
    return dos_creat(mena.difn, 0);
}

// The complete file onto its name, or what the run made removed; false when the rename
// failed.
bool dokonci_rozdielovy(bool dobry) {
    if (sposob == PRIAMO) return true;
    bool ok = true;
    if (sposob == DOCASNY) {
        ok = dobry && dos_renameat(difadresar, docasne_meno, difmeno) == 0;
        if (!ok) dos_removeat(difadresar, docasne_meno);
    } else if (!dobry) {
        dos_id id;
        if (dos_entryid(difadresar, difmeno, &id) == 0 && mamdifid && dos_sameid(id, difid))
            dos_removeat(difadresar, difmeno);
    }
    dos_close(difadresar);
    difadresar = -1;
    sposob = PRIAMO;
    return ok || !dobry;
}

} // namespace

void prehladaj(const char *path) {
    uroven(-1, path, nullptr);
}

int16_t createdif() {
    char line[128];
    snprintf(line, sizeof line,
             "Param. hladania:  buf %u, dalsi buf pri nezh. %d, nazad pri zhode min. %d \n",
             unsigned(nast.VELBUF), int(nast.VELPRE), int(nast.VELVRA));
    zapis(line);

    pol.bf1 = static_cast<uint8_t *>(dos_alloc(nast.VELBUF));
    if (pol.bf1) kod.bf2buf = static_cast<uint8_t *>(dos_alloc(nast.VELBUF));
    kod.bf2 = kod.bf2buf;
    if (!pol.bf1 || !kod.bf2buf) {
        hlas("\n!!! Malo pamati!\n");
        return 1;
    }
    suhrn.bytesdif = suhrn.bytesnew = suhrn.bytesold = suhrn.files = 0;

    vystup.dif = vytvor_rozdielovy();
    if (vystup.dif == -1) {
        char shown[PATHBUF];
        char text[PATHBUF + 64];
        tlacitelne(shown, sizeof shown, mena.difn);
        snprintf(text, sizeof text, "!!! Chyba vytvorenia rozdieloveho suboru '%s'\n", shown);
        hlas(text);
        return 2;
    }
    vystup.difpos = 0;
    vystup.difchyba = 0;
    dif_put(SIGNATURE, sizeof SIGNATURE);
    poznaj_vlastne();

    prehladaj(mena.nadr);

    dif_flush();
    // Left-out entries may have left bytes behind the end.
    if (!vystup.difchyba && dos_length(vystup.dif) > vystup.difpos &&
        dos_chsize(vystup.dif, vystup.difpos) != 0)
        vystup.difchyba = 1;
    suhrn.bytesdif = vystup.difpos;
    if (dos_close(vystup.dif) != 0) vystup.difchyba = 1;
    vystup.dif = -1;
    if (!dokonci_rozdielovy(!vystup.difchyba)) vystup.difchyba = 1;
    if (vystup.difchyba) {
        char shown[PATHBUF];
        char text[PATHBUF + 64];
        tlacitelne(shown, sizeof shown, mena.difn);
        snprintf(text, sizeof text, "!!! Chyba zapisu do rozdieloveho suboru '%s'\n", shown);
        hlas(text);
        return 2;
    }
    return beh.errlvl;
}

void create_reset() {
    kod = Kodovac{};
    dos_chain_close(&prechod.stary);
    prechod = Prechod{};
    dif_reset();
    rychly_reset();
    vetvy_reset();
}

void create_uvolni() {
    dos_free(kod.bf2buf);
    kod.bf2buf = kod.bf2 = nullptr;
    dos_chain_close(&prechod.stary);
    rychly_uvolni();
}
