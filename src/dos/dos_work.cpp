// Work side by side: dos_cpus, and dos_parallel on standing workers with stacks of the
// layer's own (started by start_thread, which the big tables' helpers use too).
//
// May not: let a thread it starts take the program's signals, or call any other
// service of the layer from a thread it starts.
#include "dos/dos_sys.h"

#include <pthread.h>
#include <sched.h>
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

// The standing workers: started when a job first asks for them, parked on a futex word
// between jobs, stopped when the process exits. A job is a count of parts; the caller
// and the workers each take the next part not yet taken until none is left, so a part
// runs on whichever thread is free. The ticket holds the job's number and its next
// part: a part is taken by moving the ticket on while it still names the job and its
// function and count are those read after the ticket was. A new job first closes the
// ticket (its own number, no part left), and only then sets its function and count and
// opens it: a worker that read the ticket of the job before and then the new count
// cannot move that ticket on any more. (All of it sequentially consistent, so that
// reading the new count means the closing is seen too.)
constexpr size_t PART_STACK = size_t(256) << 10;
constexpr int WORKERS_MAX = DOS_PARTS_MAX - 1;
alignas(4096) char part_stack[WORKERS_MAX][PART_STACK];

struct Workers {
    pthread_t thread[WORKERS_MAX];
    int started = 0;
    bool at_exit = false;
    uint32_t job = 0;                // the caller's: the number of the current job
    std::atomic<uint32_t> bell{0};   // the job number; workers wait on it
    std::atomic<uint64_t> ticket{0}; // job << 32 | next part to take
    std::atomic<void (*)(int)> run{nullptr};
    std::atomic<int> parts{0};
    std::atomic<int> done{0}; // parts of the current job finished
    std::atomic<bool> stop{false};
};
Workers w;

constexpr uint32_t CLOSED = UINT32_MAX; // the ticket's part while a job is set up

// Takes and runs parts of job `job` until none is left (or the ticket names another).

void take_parts(uint32_t job) {
    for (;;) {
        uint64_t t = w.ticket.load();
        if (uint32_t(t >> 32) != job || uint32_t(t) == CLOSED) return;
        void (*run)(int) = w.run.load();
        int parts = w.parts.load();
        if (int64_t(uint32_t(t)) >= parts) return;
        if (!w.ticket.compare_exchange_weak(t, t + 1)) continue;
        run(int(uint32_t(t)));
        if (w.done.fetch_add(1, std::memory_order_acq_rel) + 1 == parts) w.done.notify_all();
    }
}

// A worker looks for the next job a while before it parks: jobs often come in quick
// succession, and waking a parked thread costs more than the wait (far more in a
// virtual machine, where every wake is an interrupt between processors).
constexpr int SPIN = 1 << 14;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void *worker(void *) {
    uint32_t seen = 0;
    for (;;) {
        for (int i = 0; i < SPIN && w.bell.load(std::memory_order_relaxed) == seen; i++) relax();
        w.bell.wait(seen, std::memory_order_acquire);
        if (w.stop.load(std::memory_order_acquire)) return nullptr;
        seen = w.bell.load(std::memory_order_acquire);
        take_parts(seen);
    }
}

void stop_workers() {
    w.stop.store(true, std::memory_order_release);
    w.bell.fetch_add(1, std::memory_order_acq_rel);
    w.bell.notify_all();
    for (int i = 0; i < w.started; i++) pthread_join(w.thread[i], nullptr);
    w.started = 0;
}

// Workers up to n; fewer when the system gives no more threads.
void start_workers(int n) {
    if (n > WORKERS_MAX) n = WORKERS_MAX;
    if (w.started >= n) return;
    if (!w.at_exit) w.at_exit = atexit(stop_workers) == 0;
    if (!w.at_exit) return; // workers that could not be stopped at exit are not started
    Blocked blocked;
    while (w.started < n &&
           start_thread(&w.thread[w.started], part_stack[w.started], PART_STACK, worker, nullptr))
        w.started++;
}

} // namespace

void dos_parallel_start(void (*part)(int), int parts) {
    if (parts > 1) start_workers(parts - 1);
    w.job++;
    w.ticket.store(uint64_t(w.job) << 32 | CLOSED);
    w.run.store(part);
    w.parts.store(parts);
    w.done.store(0);
    w.ticket.store(uint64_t(w.job) << 32);
    if (parts > 1 && w.started > 0) {
        w.bell.store(w.job, std::memory_order_release);
        w.bell.notify_all();
    }
}

void dos_parallel_finish() {
    take_parts(w.job);
    int parts = w.parts.load(std::memory_order_relaxed);
    for (int d; (d = w.done.load(std::memory_order_acquire)) < parts;)
        w.done.wait(d, std::memory_order_acquire);
}

void dos_parallel(void (*part)(int), int parts) {
    if (parts <= 0) return;
    if (parts == 1) return part(0); // no worker woken for one part
    dos_parallel_start(part, parts);
    dos_parallel_finish();
}
