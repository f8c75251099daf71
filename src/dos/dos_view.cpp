// File views: dos_view, dos_view_whole and dos_view_end, with the SIGBUS handler that
// keeps a view readable when its file is cut under it.
//
// May not: hold more than one view, or call from the handler anything that is not safe
// in a signal handler (mmap and the signal calls only), or end a view during a job of
// dos_parallel (a large one is taken down by one).
#include "dos/dos_sys.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>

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

#ifdef KAVLOR_FAULTS
size_t dos_view_kus_test = 0;
long dos_view_kusy = 0;
#endif

namespace {

// A large view's page table entries are taken down in parts side by side before it is
// unmapped: one thread takes 40 to 50 ms for a gigabyte mapped in 4 KiB pages, which
// drop the entries of their own stretches in a few each.
constexpr size_t VIEW_KUS = size_t(64) << 20; // bytes a part takes down at least

uintptr_t kus_start = 0;
size_t kus_len = 0;
int kusov = 1;

size_t kus_od(int i) {
    return i == kusov ? kus_len : (kus_len / size_t(kusov) * size_t(i)) & ~(page_size - 1);
}

void zrus_kus(int i) {
    madvise(reinterpret_cast<void *>(kus_start + kus_od(i)), kus_od(i + 1) - kus_od(i),
            MADV_DONTNEED);
}

size_t view_kus() {
#ifdef KAVLOR_FAULTS
    if (dos_view_kus_test > 0) return dos_view_kus_test;
#endif
    return VIEW_KUS;
}

} // namespace

void dos_view_end() {
    uintptr_t start = view_start;
    if (start == 0) return;
    view_start = 0;
    kus_start = start;
    kus_len = view_len;
    kusov =
        int(std::min<size_t>(view_len / view_kus(), size_t(std::min(dos_cpus(), DOS_PARTS_MAX))));
    if (kusov > 1) {
        dos_parallel(zrus_kus, kusov);
#ifdef KAVLOR_FAULTS
        dos_view_kusy += kusov;
#endif
    }
    munmap(reinterpret_cast<void *>(start), view_len);
}
