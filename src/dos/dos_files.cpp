// Files by handle and the log's stream: open, create, read, write, seek, length, the
// file's time, close and size; dos_logopen and dos_streamid.
//
// May not: map files (dos_view.cpp), or look at a path after it opened it.
#include "dos/dos_sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

using namespace dos_sys;

// ---- Files by handle -------------------------------------------------------------

// Opens without blocking (a FIFO would wait for a writer) and keeps only regular files;
// a file being created may also be a character device (-d/dev/null, -d/dev/full).
// `native` is relative to the directory dir (AT_FDCWD: the working directory).
static int open_regular_at(int dir, const char *native, int flags, mode_t mode) {
    int fd = openat(dir, native, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) return os_fail(dir == AT_FDCWD ? native : nullptr);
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

static int open_regular(const char *path, int flags, mode_t mode) {
    char native[PATH_MAX];
    if (to_native(path, native, sizeof native) != 0) return -1;
    return open_regular_at(AT_FDCWD, native, flags, mode);
}

int dos_open(const char *path) {
    if (injected(DOS_OP_OPEN)) return fail(DOSERR_ACCESS);
    return open_regular(path, O_RDONLY, 0);
}

int dos_openat(int dir, const char *name) {
    if (injected(DOS_OP_OPEN)) return fail(DOSERR_ACCESS);
    if (!one_name(name)) return fail(DOSERR_NOPATH);
    return open_regular_at(dir, name, O_RDONLY, 0);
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

int dos_creatnewat(int dir, const char *name, uint8_t attr) {
    if (injected(DOS_OP_CREAT)) return fail(DOSERR_ACCESS);
    if (!one_name(name)) return fail(DOSERR_NOPATH);
    int fd = openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, file_mode(attr));
    if (fd >= 0) return fd;
    return errno == EEXIST ? fail(DOSERR_EXISTS) : os_fail(nullptr);
}

// Each name is taken by creating it: nothing can be put in its place between a look and
// the creation, and a link there is never followed.
int dos_creattempat(int dir, char name[DOS_TEMPNAME], uint8_t attr) {
    for (int n = 0; n < 1000; n++) {
        if (injected(DOS_OP_CREAT)) return fail(DOSERR_ACCESS);
        snprintf(name, DOS_TEMPNAME, "KAV$%04d.TMP", n);
        int fd =
            openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, file_mode(attr));
        if (fd >= 0) return fd;
        if (errno != EEXIST) return os_fail(nullptr);
    }
    return fail(DOSERR_ACCESS);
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

int dos_settimenow(int handle) {
    return futimens(handle, nullptr) == 0 ? 0 : fail(DOSERR_GENERAL);
}

int dos_getmode(int handle) {
    struct stat st;
    return fstat(handle, &st) == 0 ? int(st.st_mode & 0777) : fail(DOSERR_GENERAL);
}

int dos_setmode(int handle, int bits) {
    return fchmod(handle, mode_t(bits & 0777)) == 0 ? 0 : fail(dos_error(errno, nullptr));
}

int dos_close(int handle) {
    return close(handle) == 0 ? 0 : fail(DOSERR_GENERAL);
}

int dos_chsize(int handle, int64_t size) {
    return ftruncate(handle, off_t(size)) == 0 ? 0 : fail(dos_error(errno, nullptr));
}

// ---- Streams -----------------------------------------------------------------------

// Opened without blocking and kept only as a regular file or a character device: a FIFO
// with no reader would hold the run in its open, or later in a write, for ever.
FILE *dos_logopen(const char *path) {
    int fd = open_regular(path, O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "a");
    if (!f) {
        dos_errno = dos_error(errno, nullptr);
        close(fd);
    }
    return f;
}

int dos_streamid(FILE *stream, dos_id *id) {
    fflush(stream);
    return dos_handleid(fileno(stream), id);
}
