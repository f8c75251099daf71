// Work side by side: dos_cpus, and dos_parallel on threads with stacks of the layer's
// own (started by start_thread, which the big tables' helpers use too).
//
// May not: let a thread it starts take the program's signals, or call any other
// service of the layer from a thread it starts.
#include "dos/dos_sys.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <csignal>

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

dos_sys::Blocked::Blocked() {
    sigset_t all;
    sigfillset(&all);
    for (int own : {SIGBUS, SIGSEGV, SIGFPE, SIGILL}) sigdelset(&all, own);
    pthread_sigmask(SIG_SETMASK, &all, &before);
}

dos_sys::Blocked::~Blocked() {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool dos_sys::start_thread(pthread_t *thread, void *stack, size_t size, void *(*run)(void *),
                           void *arg) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    bool ok = pthread_attr_setstack(&attr, stack, size) == 0 &&
              pthread_create(thread, &attr, run, arg) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

namespace {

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
