// Work side by side and memory: dos_cpus, dos_parallel on threads with stacks of the
// layer's own, dos_alloc, and the big tables that helper threads fault in ahead
// (dos_allocvelky, dos_free).
//
// May not: let a thread it starts take the program's signals, or call any other
// service of the layer from a thread it starts.
#include "dos/dos_sys.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>

using namespace dos_sys;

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
