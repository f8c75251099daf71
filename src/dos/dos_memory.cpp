// Memory: dos_alloc, and the big tables (dos_allocvelky, dos_free, dos_uvolnikoniec): in
// memory, faulted in ahead by helper threads, while they fit in what dos_volnapamat says
// the machine can spare, else in a mapping of a temporary file that has no name.
//
// May not: leave a name in the file system for a table's file, take the last bytes of
// the file system it lies on, or call any other service of the layer from a helper.
#include "dos/dos_sys.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

using namespace dos_sys;

#ifdef KAVLOR_FAULTS
int dos_velky_subor = 0;
long dos_velke_subory = 0;
long dos_velke_drzane = 0;
#endif

void *dos_alloc(size_t n) {
    if (injected(DOS_OP_ALLOC)) return nullptr;
    return malloc(n ? n : 1);
}

// ---- Tables in memory, faulted in ahead ---------------------------------------------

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

void *in_memory(size_t len) {
    void *p = aligned_alloc(HUGE_PAGE, len);
    if (!p) return nullptr;
    madvise(p, len, MADV_HUGEPAGE); // only advice: small pages do as well
    start_helpers(p, len);
    return p;
}

// ---- Tables in a temporary file -----------------------------------------------------

// A table the machine cannot spare the memory for is a shared mapping of a file that
// has no name: the system keeps as much of it in its page cache as it can and writes
// the rest out, instead of ending a program whose memory it cannot reclaim. The file is
// made without a name where the file system can (O_TMPFILE), else named and removed at
// once; its mapping keeps it until dos_free, and the system frees it when the process
// ends, however it ends. Its blocks are reserved when it is made, so that a full disk
// fails here and not as SIGBUS when a page is first written.
struct InFile {
    void *table; // nullptr: a free slot
    size_t len;
};
constexpr int FILE_TABLES = 16;
InFile in_file[FILE_TABLES];

// What the temporary file leaves free of its file system at least: room for the
// difference file, the log and whatever else is written there meanwhile.
constexpr uint64_t DISK_MARGIN = uint64_t(64) << 20;

const char *temp_dir() {
    const char *dir = getenv("TMPDIR");
    return dir && dir[0] ? dir : "/tmp";
}

int nameless_file(const char *dir) {
    int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    char name[PATH_MAX];
    size_t len = 0;
    name[0] = 0;
    if (!append(name, sizeof name, len, dir) || !append(name, sizeof name, len, "/kavlorXXXXXX"))
        return -1;
    fd = mkostemp(name, O_CLOEXEC);
    if (fd >= 0) unlink(name);
    return fd;
}

// Reserves len bytes for the file when they leave the margin free and the process may
// write a file that long (past its limit the system would end it with SIGXFSZ).
bool reserve(int fd, size_t len) {
    struct rlimit fsize;
    if (getrlimit(RLIMIT_FSIZE, &fsize) == 0 && fsize.rlim_cur != RLIM_INFINITY &&
        len > fsize.rlim_cur)
        return false;
    struct statvfs fs;
    if (fstatvfs(fd, &fs) == 0) {
        uint64_t size = uint64_t(fs.f_blocks) * fs.f_frsize;
        uint64_t margin = size / 8 < DISK_MARGIN ? size / 8 : DISK_MARGIN;
        if (uint64_t(fs.f_bavail) * fs.f_frsize < uint64_t(len) + margin) return false;
    }
    int e;
    while ((e = posix_fallocate(fd, 0, off_t(len))) == EINTR) {
    }
    return e == 0;
}

void *in_a_file(size_t n) {
    InFile *slot = nullptr;
    for (InFile &f : in_file)
        if (!f.table) {
            slot = &f;
            break;
        }
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t len = (n + page - 1) & ~(page - 1);
    if (!slot || len < n || len > size_t(INT64_MAX)) return nullptr;
    int fd = nameless_file(temp_dir());
    if (fd < 0) return nullptr;
    void *p = MAP_FAILED;
    if (reserve(fd, len)) p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) return nullptr;
    // Read at random: a page that is not in the cache is read alone, not with the
    // pages around it, which a table larger than the cache would only push out again.
    madvise(p, len, MADV_RANDOM);
    *slot = {p, len};
#ifdef KAVLOR_FAULTS
    dos_velke_subory++;
    dos_velke_drzane++;
#endif
    return p;
}

bool forced_to_file() {
#ifdef KAVLOR_FAULTS
    return dos_velky_subor != 0;
#else
    return false;
#endif
}

} // namespace

// ---- The big tables -------------------------------------------------------------------

void *dos_allocvelky(size_t n) {
    bool forced = forced_to_file();
    if (n < HUGE_PAGE && !forced) return dos_alloc(n);
    if (injected(DOS_OP_ALLOC)) return nullptr;
    if (forced) return in_a_file(n ? n : 1);
    size_t len = (n + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    if (len < n) return nullptr;
    void *p = len <= dos_volnapamat() ? in_memory(len) : nullptr;
    return p ? p : in_a_file(n);
}

void dos_uvolnicast(void *p, size_t od, size_t po) {
    if (!p || dos_vsubore(p)) return;
    size_t a = (od + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1), b = po & ~(HUGE_PAGE - 1);
    if (a >= b) return;
    stop_helpers(p); // a helper still at work would fault the pages in again
    madvise(static_cast<char *>(p) + a, b - a, MADV_DONTNEED);
}

// A block in memory is mapped up to the next large page: its end is that page's end.
void dos_uvolnikoniec(void *p, size_t drz, size_t n) {
    if (n >= HUGE_PAGE) dos_uvolnicast(p, drz, (n + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1));
}

bool dos_vsubore(const void *p) {
    if (!p) return false;
    for (const InFile &f : in_file)
        if (f.table == p) return true;
    return false;
}

void dos_free(void *p) {
    if (!p) return;
    for (InFile &f : in_file)
        if (f.table == p) {
            munmap(p, f.len);
            f.table = nullptr;
#ifdef KAVLOR_FAULTS
            dos_velke_drzane--;
#endif
            return;
        }
    stop_helpers(p);
    free(p);
}
