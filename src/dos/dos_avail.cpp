// The memory a program may still take (dos_volnapamat), and the memory it holds
// (dos_drzanapamat). The first as MS-DOS tells the largest free block: the least of the
// system's available memory, what each memory cgroup above the process has left below
// its limit, and what the process's own limits on its address space and its data
// leave, each less a margin.
//
// May not: keep a figure from one call to the next (the others' use of the machine
// changes between them), or allocate.
#include "dos/dos_sys.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace dos_sys;

#ifdef KAVLOR_FAULTS
int64_t dos_volna_test = -1;
#endif

namespace {

constexpr uint64_t NONE = UINT64_MAX;                // no figure, no limit
constexpr uint64_t MARGIN_MAX = uint64_t(256) << 20; // kept free of a large machine
constexpr uint64_t NO_LIMIT = uint64_t(1) << 62;     // a cgroup's limit this high is none

// What a total leaves for the program: a sixteenth of it stays free, for the rest of
// the machine (or of the cgroup), the program's own smaller blocks and the system's
// file cache, up to MARGIN_MAX.
uint64_t spare(uint64_t total, uint64_t used) {
    uint64_t margin = total / 16 < MARGIN_MAX ? total / 16 : MARGIN_MAX;
    return used + margin < total ? total - used - margin : 0;
}

// The number after `name` where a line of the file starts with it, times `unit`; NONE
// when no line does or the file cannot be read.
uint64_t field(const char *path, const char *name, uint64_t unit) {
    FILE *f = fopen(path, "re");
    if (!f) return NONE;
    char line[512];
    size_t len = strlen(name);
    uint64_t value = NONE;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, name, len) == 0) {
            value = strtoull(line + len, nullptr, 10) * unit;
            break;
        }
    fclose(f);
    return value;
}

// The one number a file holds; NONE for "max" or when it cannot be read.
uint64_t number(const char *path) {
    FILE *f = fopen(path, "re");
    if (!f) return NONE;
    char text[64] = "";
    bool got = fgets(text, sizeof text, f) != nullptr;
    fclose(f);
    if (!got || text[0] < '0' || text[0] > '9') return NONE;
    return strtoull(text, nullptr, 10);
}

uint64_t least(uint64_t a, uint64_t b) {
    return a < b ? a : b;
}

uint64_t system_spare() {
    uint64_t total = field("/proc/meminfo", "MemTotal:", 1024);
    uint64_t avail = field("/proc/meminfo", "MemAvailable:", 1024);
    if (total == NONE || avail == NONE || avail > total) return NONE;
    return spare(total, total - avail);
}

// ---- Memory cgroups -------------------------------------------------------------------

// A memory cgroup hierarchy: where it is mounted, the cgroup path of the mount's root
// and of the process, and the names of its files for a limit, the use and the part of
// the use the system reclaims first (file pages not used lately).
struct Hierarchy {
    char mount[256];
    char root[256];
    char path[256];
    const char *limit, *use, *stat, *reclaim;
};

// Finds the hierarchy's mount in /proc/self/mountinfo: a v2 one ("cgroup2"), or a v1
// one whose super options name the memory controller.
bool find_mount(Hierarchy *h, bool v2) {
    FILE *f = fopen("/proc/self/mountinfo", "re");
    if (!f) return false;
    char line[1024];
    bool found = false;
    while (!found && fgets(line, sizeof line, f)) {
        char root[256], mount[256], type[64], opts[512];
        const char *dash = strstr(line, " - ");
        if (!dash || sscanf(line, "%*s %*s %*s %255s %255s", root, mount) != 2 ||
            sscanf(dash + 3, "%63s %*s %511s", type, opts) != 2)
            continue;
        if (v2) {
            found = strcmp(type, "cgroup2") == 0;
        } else if (strcmp(type, "cgroup") == 0) {
            for (char *o = strtok(opts, ","); o && !found; o = strtok(nullptr, ","))
                found = strcmp(o, "memory") == 0;
        }
        if (found) {
            strcpy(h->mount, mount);
            strcpy(h->root, root);
        }
    }
    fclose(f);
    return found;
}

// The process's cgroup path in the hierarchy, from /proc/self/cgroup: the line "0::path"
// for v2, the line whose controllers name memory for v1.
bool find_path(Hierarchy *h, bool v2) {
    FILE *f = fopen("/proc/self/cgroup", "re");
    if (!f) return false;
    char line[1024];
    bool found = false;
    while (!found && fgets(line, sizeof line, f)) {
        line[strcspn(line, "\n")] = 0;
        char *c1 = strchr(line, ':'), *c2 = c1 ? strchr(c1 + 1, ':') : nullptr;
        if (!c2 || strlen(c2 + 1) >= sizeof h->path) continue;
        *c2 = 0;
        if (v2) {
            found = strcmp(line, "0") == 0 && c2 == c1 + 1;
        } else {
            for (char *o = strtok(c1 + 1, ","); o && !found; o = strtok(nullptr, ","))
                found = strcmp(o, "memory") == 0;
        }
        if (found) strcpy(h->path, c2 + 1);
    }
    fclose(f);
    return found;
}

// What each cgroup from the process's up to the mount's root leaves below its limit
// (its reclaimable file pages counted as free).
uint64_t hierarchy_spare(Hierarchy *h, bool v2) {
    if (!find_mount(h, v2) || !find_path(h, v2)) return NONE;
    size_t rootlen = strcmp(h->root, "/") == 0 ? 0 : strlen(h->root);
    const char *below = h->path;
    if (rootlen) {
        if (strncmp(below, h->root, rootlen) != 0) return NONE; // not in what is mounted
        below += rootlen;
    }
    char dir[PATH_MAX];
    size_t len = 0;
    dir[0] = 0;
    if (!append(dir, sizeof dir, len, h->mount) || !append(dir, sizeof dir, len, below))
        return NONE;
    size_t top = strlen(h->mount);
    uint64_t best = NONE;
    for (;;) {
        while (len > top && dir[len - 1] == '/') dir[--len] = 0;
        char file[PATH_MAX + 32];
        snprintf(file, sizeof file, "%s/%s", dir, h->limit);
        uint64_t limit = number(file);
        if (limit != NONE && limit < NO_LIMIT) {
            snprintf(file, sizeof file, "%s/%s", dir, h->use);
            uint64_t use = number(file);
            snprintf(file, sizeof file, "%s/%s", dir, h->stat);
            uint64_t cold = field(file, h->reclaim, 1);
            if (use == NONE) use = limit;
            if (cold != NONE) use = cold < use ? use - cold : 0;
            best = least(best, spare(limit, use));
        }
        if (len <= top) break;
        while (len > top && dir[len - 1] != '/') dir[--len] = 0;
    }
    return best;
}

uint64_t cgroup_spare() {
    Hierarchy v1{"",
                 "",
                 "",
                 "memory.limit_in_bytes",
                 "memory.usage_in_bytes",
                 "memory.stat",
                 "total_inactive_file "};
    Hierarchy v2{"", "", "", "memory.max", "memory.current", "memory.stat", "inactive_file "};
    return least(hierarchy_spare(&v1, false), hierarchy_spare(&v2, true));
}

// ---- The process's own limits ---------------------------------------------------------

// What a limit leaves beside what the process uses of it (a line of /proc/self/status).
uint64_t limit_spare(int resource, const char *used) {
    struct rlimit rl;
    if (getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return NONE;
    uint64_t use = field("/proc/self/status", used, 1024);
    if (use == NONE) use = 0;
    return spare(rl.rlim_cur, use);
}

} // namespace

size_t dos_volnacache() {
#ifdef KAVLOR_FAULTS
    if (dos_volna_test >= 0) return size_t(dos_volna_test);
#endif
    uint64_t n = least(system_spare(), cgroup_spare());
    return n > SIZE_MAX ? SIZE_MAX : size_t(n);
}

size_t dos_volnapamat() {
#ifdef KAVLOR_FAULTS
    if (dos_volna_test >= 0) return size_t(dos_volna_test);
#endif
    // A private mapping counts against both limits, a shared one against the first.
    uint64_t n = least(dos_volnacache(), least(limit_spare(RLIMIT_AS, "VmSize:"),
                                               limit_spare(RLIMIT_DATA, "VmData:")));
    return n > SIZE_MAX ? SIZE_MAX : size_t(n);
}

size_t dos_drzanapamat() {
    uint64_t n = field("/proc/self/status", "VmRSS:", 1024);
    return n == NONE || n > SIZE_MAX ? 0 : size_t(n);
}
