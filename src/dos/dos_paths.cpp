// Drives, paths and the names in directories: the drive table and its mapping of DOS
// paths to native ones, the MS-DOS error numbers, the current drive and directory,
// making directories, what a path names, file identities, renaming.
// The fault countdown of test builds lives here too.
//
// May not: open files or hold any handle (dos_files.cpp), search directories
// (dos_search.cpp), or touch the clock.
#include "dos/dos_sys.h"

#include "dos/dos_test.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

using namespace dos_sys;

int dos_errno = 0;

// ---- Fault countdown ---------------------------------------------------------------

#ifdef KAVLOR_FAULTS
long dos_calls[DOS_OP_COUNT];
long dos_failat[DOS_OP_COUNT];
void (*dos_predvolanim)(dos_op op, long n) = nullptr;

void dos_resetfaults() {
    for (int i = 0; i < DOS_OP_COUNT; i++) dos_calls[i] = dos_failat[i] = 0;
    dos_predvolanim = nullptr;
}

bool dos_sys::injected(dos_op op) {
    dos_calls[op]++;
    if (dos_predvolanim) dos_predvolanim(op, dos_calls[op]);
    return dos_failat[op] != 0 && dos_calls[op] == dos_failat[op];
}
#else
bool dos_sys::injected(dos_op) {
    return false;
}
#endif

// ---- Drive table and path mapping ------------------------------------------------

namespace {

constexpr int DRIVE_C = 2;
constexpr int NDRIVES = 26;

// A drive other than C: is rooted at a native directory and keeps its own current
// directory as a DOS path below that root ("" for the root, else "\DATA"). C: is the
// POSIX root and its current directory is the process's.
struct Drive {
    bool present;
    char root[PATH_MAX];
    char cwd[PATH_MAX];
};

Drive drives[NDRIVES] = {};
int curdrive = DRIVE_C;

bool present(int d) {
    return d == DRIVE_C || (d >= 0 && d < NDRIVES && drives[d].present);
}

} // namespace

bool dos_sys::is_sep(char c) {
    return c == '\\' || c == '/';
}

bool dos_sys::one_name(const char *name) {
    if (!name[0] || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    for (const char *p = name; *p; p++)
        if (is_sep(*p)) return false;
    return true;
}

bool dos_sys::append(char *out, size_t cap, size_t &len, const char *s) {
    size_t n = strlen(s);
    if (len + n >= cap) return false;
    memcpy(out + len, s, n + 1);
    len += n;
    return true;
}

int dos_sys::to_native(const char *path, char *out, size_t cap) {
    int d = curdrive;
    const char *rest = path;
    if (isalpha(uint8_t(path[0])) && path[1] == ':') {
        d = toupper(uint8_t(path[0])) - 'A';
        rest = path + 2;
    }
    if (!present(d)) return fail(DOSERR_DRIVE);
    size_t len = 0;
    out[0] = 0;
    bool ok = true;
    if (d == DRIVE_C) {
        if (!is_sep(rest[0]) && rest[0] == 0) ok = append(out, cap, len, ".");
    } else {
        ok = append(out, cap, len, drives[d].root);
        if (ok && !is_sep(rest[0])) {
            ok = append(out, cap, len, drives[d].cwd) && append(out, cap, len, "/");
        }
    }
    ok = ok && append(out, cap, len, rest);
    if (!ok) return fail(DOSERR_NOPATH);
    for (char *p = out; *p; p++)
        if (*p == '\\') *p = '/';
    return 0;
}

#ifdef KAVLOR_FAULTS
int dos_adddrive(int drive, const char *root) {
    if (drive == DRIVE_C || drive < 0 || drive >= NDRIVES || strlen(root) >= PATH_MAX) return -1;
    Drive &dr = drives[drive];
    dr.present = true;
    strcpy(dr.root, root);
    dr.cwd[0] = 0;
    return 0;
}

int dos_setdcwd(int drive, const char *dir) {
    if (drive == DRIVE_C || !present(drive) || strlen(dir) >= PATH_MAX) return -1;
    strcpy(drives[drive].cwd, strcmp(dir, "\\") == 0 ? "" : dir);
    return 0;
}

void dos_resetdrives() {
    for (Drive &dr : drives) dr.present = false;
    curdrive = DRIVE_C;
}
#endif

// ---- Error numbers -----------------------------------------------------------------

// A missing name is "file not found" only when its directory exists.
static int err_missing(const char *native) {
    char dir[PATH_MAX];
    strncpy(dir, native, sizeof dir - 1);
    dir[sizeof dir - 1] = 0;
    char *slash = strrchr(dir, '/');
    if (!slash) return DOSERR_NOFILE;
    if (slash == dir)
        slash[1] = 0;
    else
        *slash = 0;
    struct stat st;
    return stat(dir, &st) == 0 && S_ISDIR(st.st_mode) ? DOSERR_NOFILE : DOSERR_NOPATH;
}

int dos_sys::dos_error(int e, const char *native) {
    switch (e) {
    case ENOENT:
        return native ? err_missing(native) : DOSERR_NOFILE;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return DOSERR_NOPATH;
    case EMFILE:
    case ENFILE:
        return DOSERR_MFILE;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
    case EBUSY:
        return DOSERR_ACCESS;
    default:
        return DOSERR_GENERAL;
    }
}

// ---- Drives and directories -----------------------------------------------------

int dos_getdrive() {
    return curdrive;
}

int dos_setdrive(int drive) {
    if (!present(drive)) return fail(DOSERR_DRIVE);
    curdrive = drive;
    return 0;
}

int dos_getcwd(char *buf, int size) {
    char dir[PATH_MAX];
    if (curdrive == DRIVE_C) {
        if (!getcwd(dir, sizeof dir)) return fail(DOSERR_GENERAL);
    } else {
        strcpy(dir, drives[curdrive].cwd);
    }
    // "C:" + the path with "\" separators; the root alone is "C:\".
    const char *tail = strcmp(dir, "/") == 0 || dir[0] == 0 ? "\\" : dir;
    int need = 2 + int(strlen(tail)) + 1;
    if (need > size) return fail(DOSERR_NOPATH);
    buf[0] = char('A' + curdrive);
    buf[1] = ':';
    strcpy(buf + 2, tail);
    for (char *p = buf; *p; p++)
        if (*p == '/') *p = '\\';
    return 0;
}

// A test drive's new current directory, as a DOS path below its root.
static int set_drive_cwd(int d, const char *rest) {
    char cwd[PATH_MAX];
    size_t len = 0;
    cwd[0] = 0;
    bool ok = is_sep(rest[0])
                  ? append(cwd, sizeof cwd, len, rest)
                  : append(cwd, sizeof cwd, len, drives[d].cwd) &&
                        append(cwd, sizeof cwd, len, "\\") && append(cwd, sizeof cwd, len, rest);
    if (!ok) return fail(DOSERR_NOPATH);
    for (char *p = cwd; *p; p++)
        if (*p == '/') *p = '\\';
    if (strcmp(cwd, "\\") == 0) cwd[0] = 0;
    strcpy(drives[d].cwd, cwd);
    return 0;
}

int dos_chdir(const char *path) {
    char native[PATH_MAX];
    if (to_native(path, native, sizeof native) != 0) return -1;
    int d = curdrive;
    const char *rest = path;
    if (isalpha(uint8_t(path[0])) && path[1] == ':') {
        d = toupper(uint8_t(path[0])) - 'A';
        rest = path + 2;
    }
    if (rest[0] == 0) return 0; // a bare drive names its current directory
    if (d == DRIVE_C) return chdir(native) == 0 ? 0 : fail(DOSERR_NOPATH);
    struct stat st;
    if (stat(native, &st) != 0 || !S_ISDIR(st.st_mode) || access(native, X_OK) != 0)
        return fail(DOSERR_NOPATH);
    return set_drive_cwd(d, rest);
}

int dos_mkdir(const char *path) {
    char native[PATH_MAX];
    if (to_native(path, native, sizeof native) != 0) return -1;
    return mkdir(native, 0777) == 0 ? 0 : os_fail(native);
}

dos_kind_t dos_kind(const char *path) {
    char native[PATH_MAX];
    struct stat st;
    if (to_native(path, native, sizeof native) != 0 || lstat(native, &st) != 0) return DOS_NONE;
    if (S_ISLNK(st.st_mode)) return DOS_LINK;
    if (S_ISDIR(st.st_mode)) return DOS_DIR;
    if (S_ISREG(st.st_mode)) return DOS_FILE;
    return DOS_OTHER;
}

static void to_id(const struct stat &st, dos_id *id) {
    id->dev = uint64_t(st.st_dev);
    id->ino = uint64_t(st.st_ino);
}

int dos_pathid(const char *path, dos_id *id) {
    char native[PATH_MAX];
    struct stat st;
    if (to_native(path, native, sizeof native) != 0) return -1;
    if (stat(native, &st) != 0) return os_fail(native);
    to_id(st, id);
    return 0;
}

int dos_handleid(int handle, dos_id *id) {
    struct stat st;
    if (fstat(handle, &st) != 0) return os_fail(nullptr);
    to_id(st, id);
    return 0;
}

int dos_rename(const char *from, const char *to) {
    char a[PATH_MAX], b[PATH_MAX];
    if (to_native(from, a, sizeof a) != 0 || to_native(to, b, sizeof b) != 0) return -1;
    return rename(a, b) == 0 ? 0 : os_fail(b);
}

int dos_canwrite(const char *path) {
    char native[PATH_MAX];
    if (to_native(path, native, sizeof native) != 0) return -1;
    return faccessat(AT_FDCWD, native, W_OK, AT_EACCESS) == 0 ? 0 : os_fail(native);
}
