// The MS-DOS services on POSIX.
//
// Sections: fault countdown (test builds) - drive table and path mapping - error
// numbers - directories and search - files by handle - file views - date and time -
// streams - console - clock - memory.
#include "dos/dos.h"

#include "dos/dos_test.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

int dos_errno = 0;

static int fail(int err) {
    dos_errno = err;
    return -1;
}

// ---- Fault countdown ---------------------------------------------------------------

#ifdef KAVLOR_FAULTS
long dos_calls[DOS_OP_COUNT];
long dos_failat[DOS_OP_COUNT];

void dos_resetfaults() {
    for (int i = 0; i < DOS_OP_COUNT; i++) dos_calls[i] = dos_failat[i] = 0;
}

// Counts the call and tells whether it is the one that must fail.
static bool injected(dos_op op) {
    dos_calls[op]++;
    return dos_failat[op] != 0 && dos_calls[op] == dos_failat[op];
}
#else
static bool injected(dos_op) {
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

bool is_sep(char c) {
    return c == '\\' || c == '/';
}

bool append(char *out, size_t cap, size_t &len, const char *s) {
    size_t n = strlen(s);
    if (len + n >= cap) return false;
    memcpy(out + len, s, n + 1);
    len += n;
    return true;
}

// Resolves a DOS path to a native one: the drive (explicit or current), then the
// path below its root or its current directory, every "\" turned into "/".
int to_native(const char *path, char *out, size_t cap) {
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

} // namespace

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

static int dos_error(int e, const char *native) {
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

static int os_fail(const char *native) {
    return fail(dos_error(errno, native));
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

int dos_remove(const char *path) {
    char native[PATH_MAX];
    if (to_native(path, native, sizeof native) != 0) return -1;
    return unlink(native) == 0 ? 0 : os_fail(native);
}

// ---- Date and time ----------------------------------------------------------------

// Packs a time in local time into the time word and date word, clamped to what the
// format can hold (1980-01-01 00:00:00 to 2107-12-31 23:59:58; odd seconds round down).
static void pack_time(time_t t, uint8_t ft[4]) {
    struct tm tm;
    uint16_t tw, dw;
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
        tw = 0;
        dw = 1 << 5 | 1;
    } else if (tm.tm_year > 207) {
        tw = uint16_t(23 << 11 | 59 << 5 | 29);
        dw = uint16_t(127 << 9 | 12 << 5 | 31);
    } else {
        tw = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
        dw = uint16_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    }
    ft[0] = uint8_t(tw);
    ft[1] = uint8_t(tw >> 8);
    ft[2] = uint8_t(dw);
    ft[3] = uint8_t(dw >> 8);
}

// mktime with TZ unset looks at the system's zone file again on every call (a system
// call for every file made); with TZ naming that same file it reads it once.
static time_t local_mktime(struct tm *tm) {
    static bool named = false;
    if (!named && !getenv("TZ")) setenv("TZ", ":/etc/localtime", 0);
    named = true;
    return mktime(tm);
}

static time_t unpack_time(const uint8_t ft[4]) {
    unsigned tw = ft[0] | ft[1] << 8, dw = ft[2] | ft[3] << 8;
    struct tm tm = {};
    tm.tm_sec = int(tw & 31) * 2;
    tm.tm_min = int(tw >> 5 & 63);
    tm.tm_hour = int(tw >> 11);
    tm.tm_mday = int(dw & 31);
    tm.tm_mon = int(dw >> 5 & 15) - 1;
    tm.tm_year = int(dw >> 9) + 80;
    tm.tm_isdst = -1;
    return local_mktime(&tm);
}

// ---- Directory search ------------------------------------------------------------

namespace {

constexpr uint8_t MASKED = FA_HIDDEN | FA_SYSTEM | FA_DIREC;

// Fills the entry's fields; false for what is never listed (special files).
bool describe(DIR *dir, const char *name, dos_ffblk *f) {
    struct stat st, lst;
    f->attr = 0;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        if (fstatat(dirfd(dir), name, &st, 0) != 0) return false;
        f->attr = FA_DIREC;
    } else if (fstatat(dirfd(dir), name, &st, 0) != 0) {
        // A dangling link is a file whose open will fail and be reported.
        if (fstatat(dirfd(dir), name, &lst, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(lst.st_mode))
            return false;
        st = lst;
        st.st_size = 0;
        f->attr = FA_ARCH;
    } else if (S_ISDIR(st.st_mode)) {
        bool link =
            fstatat(dirfd(dir), name, &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode);
        f->attr = link ? FA_DIREC | FA_SYSTEM : FA_DIREC;
    } else if (S_ISREG(st.st_mode)) {
        f->attr = FA_ARCH;
    } else {
        return false;
    }
    if (name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0) f->attr |= FA_HIDDEN;
    if (!(st.st_mode & S_IWUSR)) f->attr |= FA_RDONLY;
    uint8_t ft[4];
    pack_time(st.st_mtime, ft);
    f->time = uint16_t(ft[0] | ft[1] << 8);
    f->date = uint16_t(ft[2] | ft[3] << 8);
    f->size = int64_t(st.st_size);
    return true;
}

int next_entry(dos_ffblk *f) {
    DIR *dir = static_cast<DIR *>(f->dir_);
    if (!dir) return fail(DOSERR_NOMORE);
    while (struct dirent *de = readdir(dir)) {
        if (strlen(de->d_name) >= sizeof f->name) continue;
        if (!describe(dir, de->d_name, f)) continue;
        if (f->attr & MASKED & ~f->mask_) continue;
        strcpy(f->name, de->d_name);
        return 0;
    }
    dos_findclose(f);
    return fail(DOSERR_NOMORE);
}

} // namespace

int dos_findfirst(const char *pattern, uint8_t mask, dos_ffblk *f) {
    f->dir_ = nullptr;
    f->mask_ = mask;
    // Only "<dir>\*.*" (or "<dir>\*") is used: the directory is what precedes the last
    // separator, and every name matches.
    char dirpath[PATH_MAX];
    size_t n = strlen(pattern);
    if (n >= sizeof dirpath) return fail(DOSERR_NOPATH);
    memcpy(dirpath, pattern, n + 1);
    char *cut = dirpath + n;
    while (cut > dirpath && !is_sep(cut[-1]) && cut[-1] != ':') cut--;
    if (strcmp(cut, "*.*") != 0 && strcmp(cut, "*") != 0) return fail(DOSERR_NOFILE);
    *cut = 0;
    char native[PATH_MAX];
    if (to_native(dirpath, native, sizeof native) != 0) return -1;
    DIR *dir = opendir(native[0] ? native : ".");
    if (!dir) return fail(DOSERR_NOPATH);
    f->dir_ = dir;
    return next_entry(f);
}

int dos_findnext(dos_ffblk *f) {
    return next_entry(f);
}

void dos_findclose(dos_ffblk *f) {
    if (f->dir_) closedir(static_cast<DIR *>(f->dir_));
    f->dir_ = nullptr;
}

// ---- Files by handle -------------------------------------------------------------

// Opens without blocking (a FIFO would wait for a writer) and keeps only regular files;
// a file being created may also be a character device (-d/dev/null, -d/dev/full).
static int open_regular(const char *path, int flags, mode_t mode) {
    char native[PATH_MAX];
    if (to_native(path, native, sizeof native) != 0) return -1;
    int fd = open(native, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) return os_fail(native);
    struct stat st;
    bool usable =
        fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || ((flags & O_CREAT) && S_ISCHR(st.st_mode)));
    if (!usable) {
        close(fd);
        return fail(DOSERR_ACCESS);
    }
    // Blocking again. The status flags F_SETFL sets are those given by the caller, which
    // never include O_NONBLOCK, so they need not be read back first.
    fcntl(fd, F_SETFL, flags);
    return fd;
}

int dos_open(const char *path) {
    if (injected(DOS_OP_OPEN)) return fail(DOSERR_ACCESS);
    return open_regular(path, O_RDONLY, 0);
}

static mode_t file_mode(uint8_t attr) {
    return (attr & FA_RDONLY) ? 0444 : 0666;
}

int dos_creat(const char *path, uint8_t attr) {
    if (injected(DOS_OP_CREAT)) return fail(DOSERR_ACCESS);
    return open_regular(path, O_RDWR | O_CREAT | O_TRUNC, file_mode(attr));
}

// A file made by this call is a regular file: no FIFO to wait on, nothing to check.
int dos_creatnew(const char *path, uint8_t attr) {
    if (injected(DOS_OP_CREAT)) return fail(DOSERR_ACCESS);
    char native[PATH_MAX];
    if (to_native(path, native, sizeof native) != 0) return -1;
    int fd = open(native, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, file_mode(attr));
    if (fd >= 0) return fd;
    return errno == EEXIST ? fail(DOSERR_EXISTS) : os_fail(native);
}

int32_t dos_read(int handle, void *buf, uint32_t n) {
    if (injected(DOS_OP_READ)) return fail(DOSERR_GENERAL);
    uint8_t *p = static_cast<uint8_t *>(buf);
    uint32_t done = 0;
    while (done < n) {
        ssize_t got = read(handle, p + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(dos_error(errno, nullptr));
        if (got == 0) break;
        done += uint32_t(got);
    }
    return int32_t(done);
}

int32_t dos_write(int handle, const void *buf, uint32_t n) {
    if (injected(DOS_OP_WRITE)) return fail(DOSERR_GENERAL);
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    uint32_t done = 0;
    while (done < n) {
        ssize_t put = write(handle, p + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return fail(put < 0 ? dos_error(errno, nullptr) : DOSERR_GENERAL);
        done += uint32_t(put);
    }
    return int32_t(done);
}

int64_t dos_seek(int handle, int64_t pos) {
    if (injected(DOS_OP_SEEK)) return fail(DOSERR_GENERAL);
    if (pos < 0) return fail(DOSERR_GENERAL);
    off_t r = lseek(handle, off_t(pos), SEEK_SET);
    return r < 0 ? fail(DOSERR_GENERAL) : int64_t(r);
}

int64_t dos_tell(int handle) {
    off_t r = lseek(handle, 0, SEEK_CUR);
    return r < 0 ? fail(DOSERR_GENERAL) : int64_t(r);
}

int64_t dos_length(int handle) {
    struct stat st;
    return fstat(handle, &st) == 0 ? int64_t(st.st_size) : fail(DOSERR_GENERAL);
}

int dos_getftime(int handle, uint8_t ft[4]) {
    struct stat st;
    if (fstat(handle, &st) != 0) return fail(DOSERR_GENERAL);
    pack_time(st.st_mtime, ft);
    return 0;
}

int dos_setftime(int handle, const uint8_t ft[4]) {
    if (injected(DOS_OP_SETFTIME)) return fail(DOSERR_GENERAL);
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = unpack_time(ft);
    ts[1].tv_nsec = 0;
    return futimens(handle, ts) == 0 ? 0 : fail(DOSERR_GENERAL);
}

int dos_close(int handle) {
    return close(handle) == 0 ? 0 : fail(DOSERR_GENERAL);
}

int dos_chsize(int handle, int64_t size) {
    return ftruncate(handle, off_t(size)) == 0 ? 0 : fail(dos_error(errno, nullptr));
}

// ---- File views --------------------------------------------------------------------

// A view is a shared read-only mapping of the file. The system stops a program that
// touches a page of it past the file's end (SIGBUS), which a file cut shorter by
// someone else while its view is held would cause: the handler maps zeros over the
// view from that page on instead, notes it, and the access goes on with zeros.
namespace {

volatile uintptr_t view_start = 0; // 0: no view held
volatile size_t view_len = 0;      // bytes mapped, whole pages
volatile sig_atomic_t view_cut = 0;
size_t page_size = 0; // taken before the handler is set: it calls nothing it need not
bool bus_handler_set = false;

void on_bus(int sig, siginfo_t *info, void *) {
    uintptr_t at = uintptr_t(info->si_addr), start = view_start;
    if (start != 0 && at >= start && at < start + view_len) {
        uintptr_t from = at & ~uintptr_t(page_size - 1);
        void *zeros = mmap(reinterpret_cast<void *>(from), start + view_len - from, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            view_cut = 1;
            return;
        }
    }
    // Not the view's: the default action, when a faulting access is made again, or now
    // for a signal that was sent.
    signal(sig, SIG_DFL);
    if (info->si_code <= 0) raise(sig);
}

bool set_bus_handler() {
    if (bus_handler_set) return true;
    page_size = size_t(sysconf(_SC_PAGESIZE));
    struct sigaction sa = {};
    sa.sa_sigaction = on_bus;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    bus_handler_set = sigaction(SIGBUS, &sa, nullptr) == 0;
    return bus_handler_set;
}

} // namespace

const uint8_t *dos_view(int handle, int64_t len) {
    dos_view_end();
    if (len <= 0 || uint64_t(len) > SIZE_MAX / 2 || !set_bus_handler()) return nullptr;
    size_t mapped = (size_t(len) + page_size - 1) & ~(page_size - 1);
    void *p = mmap(nullptr, mapped, PROT_READ, MAP_SHARED, handle, 0);
    if (p == MAP_FAILED) return nullptr;
    view_cut = 0;
    view_len = mapped;
    view_start = uintptr_t(p);
    return static_cast<const uint8_t *>(p);
}

bool dos_view_whole() {
    return view_start != 0 && !view_cut;
}

void dos_view_end() {
    uintptr_t start = view_start;
    if (start == 0) return;
    view_start = 0;
    munmap(reinterpret_cast<void *>(start), view_len);
}

// ---- Streams -----------------------------------------------------------------------

FILE *dos_logopen(const char *path) {
    char native[PATH_MAX];
    if (to_native(path, native, sizeof native) != 0) return nullptr;
    FILE *f = fopen(native, "a");
    if (!f) dos_errno = dos_error(errno, native);
    return f;
}

int dos_streamid(FILE *stream, dos_id *id) {
    fflush(stream);
    return dos_handleid(fileno(stream), id);
}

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
    fflush(stdout);
    console_write("\x1b[K", 3);
}

// ---- Clock ------------------------------------------------------------------------

// The local time of the same second is the same, so the latest conversion is kept.
static const struct tm *local_time(time_t sec) {
    static time_t converted = -1;
    static struct tm local;
    if (sec != converted) {
        localtime_r(&sec, &local);
        converted = sec;
    }
    return &local;
}

static void to_dos_time(time_t sec, int hund, dos_time *t) {
    const struct tm *tm = local_time(sec);
    t->hour = tm->tm_hour;
    t->minute = tm->tm_min;
    t->second = tm->tm_sec;
    t->hund = hund;
}

// The coarse clock (a few milliseconds) is plenty for hundredths and far cheaper.
static int64_t hundredths_now() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return int64_t(ts.tv_sec) * 100 + ts.tv_nsec / 10000000;
}

void dos_gettime(dos_time *t) {
    int64_t now = hundredths_now();
    to_dos_time(time_t(now / 100), int(now % 100), t);
}

// The time of day as MS-DOS kept it: a timer interrupt stores it in memory, and reading
// it is a load. Here a timer signal every 10 ms stores the clock's seconds times 128 plus
// its hundredths (a shift and a mask apart, not a division). NOT_STARTED until the first
// reading starts the timer; NO_TIMER when it could not be set up, and the clock is then
// read directly. The local time of the latest second read is kept beside it, so that a
// reading within that second is done inline (dos_gettick).
constexpr int64_t NOT_STARTED = -2, NO_TIMER = -1;
std::atomic<int64_t> dos_tickword{NOT_STARTED};
int64_t dos_ticksec = -1;
dos_time dos_ticktime = {};

static void on_tick(int) {
    int saved = errno;
    int64_t now = hundredths_now();
    dos_tickword.store(now / 100 * 128 + now % 100, std::memory_order_relaxed);
    errno = saved;
}

// SA_RESTART: a system call that the signal interrupts goes on as if nothing happened.
static void start_timer() {
    dos_tickword.store(NO_TIMER, std::memory_order_relaxed);
    int sig = SIGRTMIN; // not SIGALRM, which alarm(), setitimer() and test harnesses own
    struct sigaction sa = {};
    sa.sa_handler = on_tick;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    struct sigevent ev = {};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = sig;
    timer_t timer;
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, sig);
    // A signal blocked by whoever started us would leave the time standing still.
    if (sigaction(sig, &sa, nullptr) != 0 || sigprocmask(SIG_UNBLOCK, &own, nullptr) != 0 ||
        timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0)
        return;
    on_tick(0);
    const struct itimerspec every10ms = {{0, 10000000}, {0, 10000000}};
    if (timer_settime(timer, 0, &every10ms, nullptr) != 0) {
        dos_tickword.store(NO_TIMER, std::memory_order_relaxed);
        timer_delete(timer);
    }
}

void dos_gettick_novy(dos_time *t) {
    int64_t now = dos_tickword.load(std::memory_order_relaxed);
    if (now < 0) {
        if (now == NOT_STARTED) start_timer();
        now = dos_tickword.load(std::memory_order_relaxed);
        if (now < 0) return dos_gettime(t);
    }
    to_dos_time(time_t(now >> 7), int(now & 127), t);
    dos_ticksec = now >> 7;
    dos_ticktime = *t;
}

void dos_getdate(dos_date *d) {
    const struct tm *tm = local_time(time_t(hundredths_now() / 100));
    d->year = tm->tm_year + 1900;
    d->month = tm->tm_mon + 1;
    d->day = tm->tm_mday;
}

int64_t dos_seconds(const dos_date &d, const dos_time &t) {
    struct tm tm = {};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return int64_t(local_mktime(&tm));
}

// ---- Work side by side ------------------------------------------------------------

// Asked once: the encoder asks for every file, and small trees are thousands of files.
int dos_cpus() {
    static const int cpus = [] {
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return CPU_COUNT(&set);
        long n = sysconf(_SC_NPROCESSORS_ONLN);
        return n > 0 ? int(n) : 1;
    }();
    return cpus;
}

namespace {

// Threads started with every signal blocked, so that the timer's and any other signal go
// to the program's own thread; all but the signals of a thread's own faulting access,
// which the system would otherwise answer by ending the program (a part reading a view
// of a file cut meanwhile must meet the view's handler).
struct Blocked {
    sigset_t before;
    Blocked() {
        sigset_t all;
        sigfillset(&all);
        for (int own : {SIGBUS, SIGSEGV, SIGFPE, SIGILL}) sigdelset(&all, own);
        pthread_sigmask(SIG_SETMASK, &all, &before);
    }
    ~Blocked() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }
};

// A thread on a stack of the layer's own. A stack the system made would be a new
// mapping, and making one waits behind every page fault in progress (it takes the
// memory map's lock for writing): behind the helpers that fault tables in.
bool start_thread(pthread_t *thread, void *stack, size_t size, void *(*run)(void *), void *arg) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    bool ok = pthread_attr_setstack(&attr, stack, size) == 0 &&
              pthread_create(thread, &attr, run, arg) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

constexpr size_t PART_STACK = size_t(256) << 10;
alignas(4096) char part_stack[DOS_PARTS_MAX][PART_STACK];

struct Part {
    void (*run)(int);
    int index;
};

void *run_part(void *arg) {
    const Part *p = static_cast<const Part *>(arg);
    p->run(p->index);
    return nullptr;
}

} // namespace

void dos_parallel(void (*part)(int), int parts) {
    if (parts > DOS_PARTS_MAX) parts = DOS_PARTS_MAX;
    if (parts == 1) return part(0); // no thread, so no signals to block around starting one
    pthread_t thread[DOS_PARTS_MAX];
    Part arg[DOS_PARTS_MAX];
    bool started[DOS_PARTS_MAX] = {};
    {
        Blocked blocked;
        for (int i = 1; i < parts; i++) {
            arg[i] = {part, i};
            started[i] = start_thread(&thread[i], part_stack[i], PART_STACK, run_part, &arg[i]);
        }
    }
    if (parts > 0) part(0);
    for (int i = 1; i < parts; i++)
        if (!started[i]) part(i);
    for (int i = 1; i < parts; i++)
        if (started[i]) pthread_join(thread[i], nullptr);
}

// ---- Memory -----------------------------------------------------------------------

void *dos_alloc(size_t n) {
    if (injected(DOS_OP_ALLOC)) return nullptr;
    return malloc(n ? n : 1);
}

// Fresh memory is slow to fault in on a virtual machine whose host takes free pages
// back: each large page of a big table costs a fault that the host serves, and one
// thread faulting 200 MiB in waits a fifth of a second. Faults on different pages run
// in parallel, so a big table's pages are made present ahead by helper threads, a
// stretch each, while the program goes on. A helper asks the kernel to fault pages in
// for writing (MADV_POPULATE_WRITE), which never changes a byte: the program may use
// the table at once, and a page it reaches first it faults in itself. dos_free stops a
// table's helpers and waits for them before it gives the table back.
namespace {

constexpr size_t HUGE_PAGE = size_t(2) << 20;
constexpr size_t AHEAD_MIN = size_t(8) << 20; // less is faulted in by its use as soon
constexpr size_t AHEAD_STEP = HUGE_PAGE;      // a helper checks for a stop this often
constexpr int AHEAD_HELPERS = 4;              // per table; more gain nothing here
constexpr int AHEAD_TABLES = 8;               // tables with helpers at once

struct Stretch {
    char *start;
    size_t len;
    std::atomic<bool> *stop;
};

struct Ahead {
    void *table; // nullptr: a free slot
    int helpers;
    pthread_t helper[AHEAD_HELPERS];
    Stretch stretch[AHEAD_HELPERS];
    std::atomic<bool> stop;
};

Ahead ahead[AHEAD_TABLES];
constexpr size_t HELPER_STACK = size_t(64) << 10;
alignas(4096) char helper_stack[AHEAD_TABLES][AHEAD_HELPERS][HELPER_STACK];

void *fault_in(void *arg) {
    const Stretch *s = static_cast<const Stretch *>(arg);
    for (size_t at = 0; at < s->len && !s->stop->load(std::memory_order_relaxed);
         at += AHEAD_STEP) {
        size_t n = s->len - at < AHEAD_STEP ? s->len - at : AHEAD_STEP;
        // A failure (no memory, an old kernel) only leaves the faults to the program.
        if (madvise(s->start + at, n, MADV_POPULATE_WRITE) != 0) break;
    }
    return nullptr;
}

void start_helpers(void *table, size_t len) {
    if (len < AHEAD_MIN) return;
    Ahead *a = nullptr;
    for (Ahead &slot : ahead)
        if (!slot.table) {
            a = &slot;
            break;
        }
    if (!a) return;
    int want = int(len / AHEAD_MIN) < AHEAD_HELPERS ? int(len / AHEAD_MIN) : AHEAD_HELPERS;
    size_t part = (len / want + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    Blocked blocked;
    a->table = table;
    a->helpers = 0;
    a->stop.store(false, std::memory_order_relaxed);
    for (int i = 0; i < want && size_t(i) * part < len; i++) {
        Stretch &s = a->stretch[a->helpers];
        s.start = static_cast<char *>(table) + size_t(i) * part;
        s.len = len - size_t(i) * part < part ? len - size_t(i) * part : part;
        s.stop = &a->stop;
        char *stack = helper_stack[a - ahead][a->helpers];
        if (!start_thread(&a->helper[a->helpers], stack, HELPER_STACK, fault_in, &s)) break;
        a->helpers++;
    }
    if (a->helpers == 0) a->table = nullptr;
}

void stop_helpers(void *table) {
    for (Ahead &a : ahead)
        if (a.table == table) {
            a.stop.store(true, std::memory_order_relaxed);
            for (int i = 0; i < a.helpers; i++) pthread_join(a.helper[i], nullptr);
            a.table = nullptr;
        }
}

} // namespace

void *dos_allocvelky(size_t n) {
    if (n < HUGE_PAGE) return dos_alloc(n);
    if (injected(DOS_OP_ALLOC)) return nullptr;
    size_t len = (n + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    void *p = aligned_alloc(HUGE_PAGE, len);
    if (!p) return nullptr;
    madvise(p, len, MADV_HUGEPAGE); // only advice: small pages do as well
    start_helpers(p, len);
    return p;
}

void dos_free(void *p) {
    if (p) stop_helpers(p);
    free(p);
}
