// Directories by handle: a tree's root held open, the directories below it entered one
// name at a time without following a link, and the names in a held directory made,
// looked at, renamed and removed through its handle.
//
// May not: take a path of more than one name below a handle, follow a link in the
// place of a directory, or keep any state of its own (the handles are the caller's).
#include "dos/dos_sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

using namespace dos_sys;

int dos_diropen(const char *path) {
    char native[PATH_MAX];
    if (to_native(path, native, sizeof native) != 0) return -1;
    int fd = open(native[0] ? native : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 ? fd : fail(DOSERR_NOPATH);
}

int dos_diropenat(int dir, const char *name) {
    if (!one_name(name)) return fail(DOSERR_NOPATH);
    int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    return fail(errno == ENOENT ? DOSERR_NOFILE : errno == EACCES ? DOSERR_ACCESS : DOSERR_NOPATH);
}

int dos_mkdirat(int dir, const char *name) {
    if (!one_name(name)) return fail(DOSERR_NOPATH);
    return mkdirat(dir, name, 0777) == 0 ? 0 : os_fail(nullptr);
}

dos_kind_t dos_kindat(int dir, const char *name) {
    struct stat st;
    if (!one_name(name) || fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DOS_NONE;
    if (S_ISLNK(st.st_mode)) return DOS_LINK;
    if (S_ISDIR(st.st_mode)) return DOS_DIR;
    if (S_ISREG(st.st_mode)) return DOS_FILE;
    return DOS_OTHER;
}

static int id_at(int dir, const char *name, dos_id *id, int flags) {
    struct stat st;
    if (!one_name(name)) return fail(DOSERR_NOPATH);
    if (fstatat(dir, name, &st, flags) != 0) return os_fail(nullptr);
    id->dev = uint64_t(st.st_dev);
    id->ino = uint64_t(st.st_ino);
    return 0;
}

int dos_idat(int dir, const char *name, dos_id *id) {
    return id_at(dir, name, id, 0);
}

int dos_entryid(int dir, const char *name, dos_id *id) {
    return id_at(dir, name, id, AT_SYMLINK_NOFOLLOW);
}

int dos_renameat(int dir, const char *from, const char *to) {
    if (!one_name(from) || !one_name(to)) return fail(DOSERR_NOPATH);
    return renameat(dir, from, dir, to) == 0 ? 0 : os_fail(nullptr);
}

// Where the file system cannot rename without replacing, a second name made by a link
// is the same promise: it fails when the name is taken.
int dos_renamenewat(int dir, const char *from, const char *to) {
    if (!one_name(from) || !one_name(to)) return fail(DOSERR_NOPATH);
    if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno == EEXIST ? fail(DOSERR_EXISTS) : os_fail(nullptr);
    if (linkat(dir, from, dir, to, 0) != 0)
        return errno == EEXIST ? fail(DOSERR_EXISTS) : os_fail(nullptr);
    unlinkat(dir, from, 0);
    return 0;
}

int dos_removeat(int dir, const char *name) {
    if (!one_name(name)) return fail(DOSERR_NOPATH);
    return unlinkat(dir, name, 0) == 0 ? 0 : os_fail(nullptr);
}
