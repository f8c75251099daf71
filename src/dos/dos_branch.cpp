// Branches: copies of the program that work ahead on a stretch of their own and hand
// their results back through memory shared with the program (dos_spolocne).
//
// May not: let a branch outlive the program, write to the program's streams or console
// from a branch, or run the program's exit handlers in a branch.
#include "dos/dos_sys.h"

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

bool dos_vetve_ticho = false;

void *dos_spolocne(size_t n) {
    void *p =
        mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void dos_spolocne_uvolni(void *p, size_t n) {
    if (p) munmap(p, n);
}

int dos_vetva() {
    pid_t rodic = getpid();
    fflush(nullptr); // nothing buffered is written twice, once by each
    pid_t id = fork();
    if (id != 0) return id > 0 ? int(id) : -1;
    dos_vetve_ticho = true;
    // A branch ends with the program, however the program ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != rodic) _exit(1);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
    return 0;
}

void dos_vetva_koniec() {
    _exit(0);
}

bool dos_vetva_zije(int id) {
    siginfo_t info = {};
    // WNOWAIT: a branch that has ended stays to be collected by dos_vetva_cakaj.
    if (waitid(P_PID, id_t(id), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_pid == 0;
}

bool dos_vetva_cakaj(int id) {
    int status = 0;
    while (waitpid(pid_t(id), &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void dos_vetva_zrus(int id) {
    kill(pid_t(id), SIGKILL);
    dos_vetva_cakaj(id);
}

// Shared futexes (not private): the waiter and the one who changes the word are
// different processes.
void dos_cakaj_zmenu(std::atomic<uint32_t> *slovo, uint32_t bolo, int ms) {
    struct timespec kolko = {ms / 1000, long(ms % 1000) * 1000000};
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(slovo), FUTEX_WAIT, bolo, &kolko, nullptr, 0);
}

void dos_ohlas_zmenu(std::atomic<uint32_t> *slovo) {
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(slovo), FUTEX_WAKE, INT_MAX, nullptr, nullptr,
            0);
}
