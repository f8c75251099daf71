// A path's directories by handle: the chain of a tree's root and the directories of the
// last relative path entered below it, each entered from the one above without following
// a link, kept from one path to the next; directories made on the way; a file opened
// through the chain.
//
// May not: follow a link in the place of a directory, take a name that leads out of the
// directory it is taken in, or keep any state outside the caller's chain.
#include "dos/dos_sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

using namespace dos_sys;

namespace {

// A directory held only to reach the names in it: no read permission is asked for.
constexpr int LEVEL_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;

void let_go(dos_chain *c, int keep) {
    while (c->count_ > keep) close(c->held_[--c->count_]);
}

// The levels held whose path rel begins with, the root counted.
int shared(const dos_chain *c, const char *rel) {
    int k = 1;
    while (k < c->count_ && strncmp(rel, c->path_, c->end_[k]) == 0) k++;
    return k;
}

// rel's characters i .. e as a name.
void name_of(const char *rel, size_t i, size_t e, char name[DOS_CHAIN_PATH]) {
    memcpy(name, rel + i, e - i);
    name[e - i] = 0;
}

// Enters the name rel[i .. e) in the deepest directory held; false (errno set) when it
// cannot.
bool push(dos_chain *c, const char *rel, size_t i, size_t e) {
    char name[DOS_CHAIN_PATH];
    name_of(rel, i, e, name);
    int fd = openat(c->held_[c->count_ - 1], name, LEVEL_FLAGS | O_NOFOLLOW);
    if (fd < 0) return false;
    size_t from = c->end_[c->count_ - 1];
    memcpy(c->path_ + from, rel + from, e + 1 - from);
    c->held_[c->count_] = fd;
    c->end_[c->count_] = uint16_t(e + 1);
    c->count_++;
    return true;
}

// Where the directory name rel[i ..) ends: at a separator; at rel's end, for the file's
// name, rel[e] is 0. false for a name that may not be entered ("", "..") or one too deep.
bool next_name(const dos_chain *c, const char *rel, size_t i, size_t *e) {
    *e = i;
    while (rel[*e] && !is_sep(rel[*e])) (*e)++;
    if (!rel[*e]) return true;
    size_t n = *e - i;
    bool dots = n == 2 && rel[i] == '.' && rel[i + 1] == '.';
    return n > 0 && !dots && c->count_ <= DOS_CHAIN_DEPTH;
}

bool dot(const char *rel, size_t i, size_t e) {
    return e == i + 1 && rel[i] == '.';
}

} // namespace

int dos_chain_root(dos_chain *c, const char *root) {
    if (c->count_ > 0 && strcmp(c->root_, root) == 0) return c->held_[0];
    let_go(c, 0);
    char native[PATH_MAX];
    if (strlen(root) >= sizeof c->root_ || to_native(root, native, sizeof native) != 0)
        return fail(DOSERR_NOPATH);
    int fd = open(native[0] ? native : ".", LEVEL_FLAGS);
    if (fd < 0) return fail(DOSERR_NOPATH);
    strcpy(c->root_, root);
    c->held_[0] = fd;
    c->end_[0] = 0;
    c->count_ = 1;
    return fd;
}

int dos_chain_enter(dos_chain *c, const char *rel, size_t *reached) {
    *reached = 0;
    if (c->count_ == 0 || strlen(rel) >= size_t(DOS_CHAIN_PATH)) return fail(DOSERR_NOPATH);
    let_go(c, shared(c, rel));
    for (size_t i = c->end_[c->count_ - 1], e;; i = e + 1) {
        *reached = i;
        if (!next_name(c, rel, i, &e)) return fail(DOSERR_NOPATH);
        if (!rel[e]) return c->held_[c->count_ - 1];
        if (!dot(rel, i, e) && !push(c, rel, i, e))
            return fail(errno == ENOTDIR || errno == ELOOP ? DOSERR_NOPATH : DOSERR_NOFILE);
    }
}

int dos_chain_make(dos_chain *c, const char *rel) {
    if (c->count_ == 0 || strlen(rel) >= size_t(DOS_CHAIN_PATH)) return fail(DOSERR_NOPATH);
    let_go(c, shared(c, rel));
    for (size_t i = c->end_[c->count_ - 1], e;; i = e + 1) {
        if (!next_name(c, rel, i, &e)) return fail(DOSERR_NOPATH);
        if (!rel[e]) return c->held_[c->count_ - 1];
        if (dot(rel, i, e)) continue;
        char name[DOS_CHAIN_PATH];
        name_of(rel, i, e, name);
        int err = mkdirat(c->held_[c->count_ - 1], name, 0777) == 0 ? 0 : dos_error(errno, nullptr);
        if (!push(c, rel, i, e)) return fail(err ? err : DOSERR_ACCESS);
    }
}

int dos_chain_open(dos_chain *c, const char *root, const char *rel) {
    size_t at;
    int dir = dos_chain_root(c, root) < 0 ? -1 : dos_chain_enter(c, rel, &at);
    if (dir >= 0) return dos_openat(dir, rel + at);
    int err = dos_errno;
    injected(DOS_OP_OPEN);
    return fail(err);
}

int dos_chain_dir(const dos_chain *c) {
    return c->count_ > 0 ? c->held_[c->count_ - 1] : -1;
}

void dos_chain_close(dos_chain *c) {
    let_go(c, 0);
    c->root_[0] = 0;
}
