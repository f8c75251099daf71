// Time and clock: the packing of file times into MS-DOS dates, the time of day and the
// date, the 10 ms timer behind dos_gettick, and dos_seconds.
//
// May not: touch files; the timer's handler does nothing but read the clock and store.
#include "dos/dos_sys.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

// ---- Date and time ----------------------------------------------------------------

// Odd seconds round down.
void dos_sys::pack_time(time_t t, uint8_t ft[4]) {
    struct tm tm;
    uint16_t tw, dw;
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
        tw = 0;
        dw = 1 << 5 | 1;
    } else if (tm.tm_year > 207) {
        tw = uint16_t(23 << 11 | 59 << 5 | 29);
        dw = uint16_t(127 << 9 | 12 << 5 | 31);
    } else {
        tw = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
        dw = uint16_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    }
    ft[0] = uint8_t(tw);
    ft[1] = uint8_t(tw >> 8);
    ft[2] = uint8_t(dw);
    ft[3] = uint8_t(dw >> 8);
}

// mktime with TZ unset looks at the system's zone file again on every call (a system
// call for every file made); with TZ naming that same file it reads it once.
time_t dos_sys::local_mktime(struct tm *tm) {
    static bool named = false;
    if (!named && !getenv("TZ")) setenv("TZ", ":/etc/localtime", 0);
    named = true;
    return mktime(tm);
}

time_t dos_sys::unpack_time(const uint8_t ft[4]) {
    unsigned tw = ft[0] | ft[1] << 8, dw = ft[2] | ft[3] << 8;
    struct tm tm = {};
    tm.tm_sec = int(tw & 31) * 2;
    tm.tm_min = int(tw >> 5 & 63);
    tm.tm_hour = int(tw >> 11);
    tm.tm_mday = int(dw & 31);
    tm.tm_mon = int(dw >> 5 & 15) - 1;
    tm.tm_year = int(dw >> 9) + 80;
    tm.tm_isdst = -1;
    return local_mktime(&tm);
}

// ---- Clock ------------------------------------------------------------------------

// The local time of the same second is the same, so the latest conversion is kept.
static const struct tm *local_time(time_t sec) {
    static time_t converted = -1;
    static struct tm local;
    if (sec != converted) {
        localtime_r(&sec, &local);
        converted = sec;
    }
    return &local;
}

static void to_dos_time(time_t sec, int hund, dos_time *t) {
    const struct tm *tm = local_time(sec);
    t->hour = tm->tm_hour;
    t->minute = tm->tm_min;
    t->second = tm->tm_sec;
    t->hund = hund;
}

// The coarse clock (a few milliseconds) is plenty for hundredths and far cheaper.
static int64_t hundredths_now() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return int64_t(ts.tv_sec) * 100 + ts.tv_nsec / 10000000;
}

void dos_gettime(dos_time *t) {
    int64_t now = hundredths_now();
    to_dos_time(time_t(now / 100), int(now % 100), t);
}

// The time of day as MS-DOS kept it: a timer interrupt stores it in memory, and reading
// it is a load. Here a timer signal every 10 ms stores the clock's seconds times 128 plus
// its hundredths (a shift and a mask apart, not a division). NOT_STARTED until the first
// reading starts the timer; NO_TIMER when it could not be set up, and the clock is then
// read directly. The local time of the latest second read is kept beside it, so that a
// reading within that second is done inline (dos_gettick).
constexpr int64_t NOT_STARTED = -2, NO_TIMER = -1;
std::atomic<int64_t> dos_tickword{NOT_STARTED};
int64_t dos_ticksec = -1;
dos_time dos_ticktime = {};

static void on_tick(int) {
    int saved = errno;
    int64_t now = hundredths_now();
    dos_tickword.store(now / 100 * 128 + now % 100, std::memory_order_relaxed);
    errno = saved;
}

// SA_RESTART: a system call that the signal interrupts goes on as if nothing happened.
static void start_timer() {
    dos_tickword.store(NO_TIMER, std::memory_order_relaxed);
    int sig = SIGRTMIN; // not SIGALRM, which alarm(), setitimer() and test harnesses own
    struct sigaction sa = {};
    sa.sa_handler = on_tick;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    struct sigevent ev = {};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = sig;
    timer_t timer;
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, sig);
    // A signal blocked by whoever started us would leave the time standing still.
    if (sigaction(sig, &sa, nullptr) != 0 || sigprocmask(SIG_UNBLOCK, &own, nullptr) != 0 ||
        timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0)
        return;
    on_tick(0);
    const struct itimerspec every10ms = {{0, 10000000}, {0, 10000000}};
    if (timer_settime(timer, 0, &every10ms, nullptr) != 0) {
        dos_tickword.store(NO_TIMER, std::memory_order_relaxed);
        timer_delete(timer);
    }
}

void dos_gettick_novy(dos_time *t) {
    int64_t now = dos_tickword.load(std::memory_order_relaxed);
    if (now < 0) {
        if (now == NOT_STARTED) start_timer();
        now = dos_tickword.load(std::memory_order_relaxed);
        if (now < 0) return dos_gettime(t);
    }
    to_dos_time(time_t(now >> 7), int(now & 127), t);
    dos_ticksec = now >> 7;
    dos_ticktime = *t;
}

void dos_getdate(dos_date *d) {
    const struct tm *tm = local_time(time_t(hundredths_now() / 100));
    d->year = tm->tm_year + 1900;
    d->month = tm->tm_mon + 1;
    d->day = tm->tm_mday;
}

int64_t dos_seconds(const dos_date &d, const dos_time &t) {
    struct tm tm = {};
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return int64_t(dos_sys::local_mktime(&tm));
}
