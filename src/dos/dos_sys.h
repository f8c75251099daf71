// What the platform layer's own files share, and nothing outside src/dos includes:
// the error rule, the fault countdown's check, the drive table's path mapping, the
// packing of file times and the starting of the layer's threads.
#pragma once

#include "dos/dos.h"
#include "dos/dos_test.h"

#include <pthread.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace dos_sys {

// Leaves err in dos_errno and returns -1, the failure result of every service.
inline int fail(int err) {
    dos_errno = err;
    return -1;
}

// The MS-DOS error number for a POSIX errno; `native` is the path that was used, which
// tells a missing file (2) from a missing directory (3), or nullptr for a handle.
int dos_error(int e, const char *native);
inline int os_fail(const char *native) {
    return fail(dos_error(errno, native));
}

// Counts the call and tells whether it is the one a test made fail (always false
// outside test builds).
bool injected(dos_op op);

bool is_sep(char c);
// A single name for use with a directory handle: not "", "." or "..", no separator.
bool one_name(const char *name);
// Appends s to out (of cap bytes, len used); false when it does not fit.
bool append(char *out, size_t cap, size_t &len, const char *s);
// Resolves a DOS path to a native one: the drive (explicit or current), then the path
// below its root or its current directory, every "\" turned into "/". 0 or -1 (15, 3).
int to_native(const char *path, char *out, size_t cap);

// A time in local time as the packed MS-DOS time and date (time word first), clamped to
// 1980-01-01 00:00:00 .. 2107-12-31 23:59:58; and back.
void pack_time(time_t t, uint8_t ft[4]);
time_t unpack_time(const uint8_t ft[4]);
// mktime, reading the system's zone file once.
time_t local_mktime(struct tm *tm);

// Every signal blocked while it lives, so that a thread started meanwhile leaves the
// timer's and any other signal to the program's own thread; all but the signals of a
// thread's own faulting access, which the system would otherwise answer by ending the
// program (a part reading a view of a file cut meanwhile must meet the view's handler).
struct Blocked {
    sigset_t before;
    Blocked();
    ~Blocked();
};

// A thread on a stack of the layer's own. A stack the system made would be a new
// mapping, and making one waits behind every page fault in progress (it takes the
// memory map's lock for writing): behind the helpers that fault tables in.
bool start_thread(pthread_t *thread, void *stack, size_t size, void *(*run)(void *), void *arg);

} // namespace dos_sys
