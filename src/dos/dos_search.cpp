// Directory search: dos_findfirst, dos_findnext and dos_findclose over "<dir>\*.*",
// with the attribute bits each entry is given.
//
// May not: change anything on disk, or follow the search anywhere but the one
// directory it was asked for.
#include "dos/dos_sys.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

using namespace dos_sys;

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

int dos_findfirstat(int dir, uint8_t mask, dos_ffblk *f) {
    f->dir_ = nullptr;
    f->mask_ = mask;
    // The search reads from a handle of its own, so the caller's stays as it was.
    int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0) close(fd);
        return fail(DOSERR_NOPATH);
    }
    f->dir_ = d;
    return next_entry(f);
}

int dos_findnext(dos_ffblk *f) {
    return next_entry(f);
}

void dos_findclose(dos_ffblk *f) {
    if (f->dir_) closedir(static_cast<DIR *>(f->dir_));
    f->dir_ = nullptr;
}
