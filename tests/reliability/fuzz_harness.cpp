// Bodies of the fuzz targets. Each keeps one scratch folder per process and cleans only
// what a run made, so an execution costs a few small files and two in-process runs at
// most: no fork, no large buffer cleared.
#include "fuzz_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "create/create.h"
#include "diffile/crc.h"
#include "diffile/format.h"
#include "diffile/ladenie.h"
#include "info/info.h"
#include "main.h"
#include "run/run.h"

namespace fh {

namespace {

[[noreturn]] void violated(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    fputs("\n*** fuzz invariant broken: ", stderr);
    vfprintf(stderr, format, ap);
    fputs("\n", stderr);
    va_end(ap);
    abort();
}

std::string scratch_base() {
    if (access("/dev/shm", W_OK) == 0) return "/dev/shm";
    const char *t = getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

void empty_dir(const std::string &dir, const std::vector<std::string> &keep = {});

std::vector<std::string> &scratches() {
    static std::vector<std::string> all;
    return all;
}

void remove_scratches() {
    for (const std::string &s : scratches()) {
        empty_dir(s);
        rmdir(s.c_str());
    }
}

// A folder of this process, removed when it exits normally.
std::string make_scratch(const char *name) {
    std::string tmpl = scratch_base() + "/" + name + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) violated("cannot make a scratch folder under %s", tmpl.c_str());
    if (scratches().empty()) atexit(remove_scratches);
    scratches().push_back(tmpl);
    return tmpl;
}

void put_file(const std::string &path, const uint8_t *data, size_t n) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) violated("cannot write %s", path.c_str());
    if (n && write(fd, data, n) != ssize_t(n)) violated("short write of %s", path.c_str());
    close(fd);
}

bool get_file(const std::string &path, std::vector<uint8_t> &out) {
    out.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t buf[65536];
    for (ssize_t got; (got = read(fd, buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + got);
    close(fd);
    return true;
}

void set_time(const std::string &path, long t) {
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

void mkdirs(const std::string &path) {
    for (size_t i = 1; i <= path.size(); i++)
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

// Everything below dir goes, dir itself stays; names in `keep` (top level) are spared.
void empty_dir(const std::string &dir, const std::vector<std::string> &keep) {
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        bool kept = false;
        for (const std::string &k : keep) kept = kept || k == n;
        if (!kept) names.push_back(n);
    }
    closedir(d);
    for (const std::string &n : names) {
        std::string p = dir + "/" + n;
        struct stat st;
        if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            chmod(p.c_str(), 0755);
            empty_dir(p);
            rmdir(p.c_str());
        } else {
            unlink(p.c_str());
        }
    }
}

// What a folder holds: per path its kind, size, times, inode, and a hash of its bytes or
// its link target. Any write changes the change time as well as the bytes.
using Snapshot = std::map<std::string, std::string>;

uint64_t fnv(const uint8_t *p, size_t n, uint64_t h) {
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

uint64_t file_hash(const std::string &path) {
    static uint8_t buf[65536];
    uint64_t h = 14695981039346656037ull;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    for (ssize_t got; (got = read(fd, buf, sizeof buf)) > 0;) {
        size_t words = size_t(got) / 8;
        for (size_t i = 0; i < words; i++) {
            uint64_t w;
            memcpy(&w, buf + 8 * i, 8);
            h = (h ^ w) * 1099511628211ull;
        }
        h = fnv(buf + 8 * words, size_t(got) - 8 * words, h);
    }
    close(fd);
    return h;
}

void snapshot(const std::string &root, const std::string &rel, const std::vector<std::string> &skip,
              Snapshot &out) {
    std::string dir = rel.empty() ? root : root + "/" + rel;
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    for (const std::string &n : names) {
        std::string r = rel.empty() ? n : rel + "/" + n;
        bool skipped = false;
        for (const std::string &s : skip) skipped = skipped || s == r;
        if (skipped) continue;
        std::string p = root + "/" + r;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) continue;
        uint64_t h = 0;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t k = readlink(p.c_str(), target, sizeof target);
            h = fnv(reinterpret_cast<uint8_t *>(target), k > 0 ? size_t(k) : 0, 0);
        } else if (S_ISREG(st.st_mode)) {
            h = file_hash(p);
        }
        char v[160];
        snprintf(v, sizeof v, "%o %lld %llu %lld.%09ld %lld.%09ld %016llx", unsigned(st.st_mode),
                 (long long)st.st_size, (unsigned long long)st.st_ino, (long long)st.st_mtim.tv_sec,
                 st.st_mtim.tv_nsec, (long long)st.st_ctim.tv_sec, st.st_ctim.tv_nsec,
                 (unsigned long long)h);
        out[r] = v;
        if (S_ISDIR(st.st_mode)) snapshot(root, r, skip, out);
    }
}

void same_snapshot(const Snapshot &before, const Snapshot &after, const char *what) {
    if (before == after) return;
    for (const auto &[k, v] : after) {
        auto it = before.find(k);
        if (it == before.end()) violated("%s: '%s' appeared", what, k.c_str());
        if (it->second != v) violated("%s: '%s' changed", what, k.c_str());
    }
    for (const auto &[k, v] : before)
        if (!after.count(k)) violated("%s: '%s' disappeared", what, k.c_str());
}

// The quick form, for every execution: the status of every path of the snapshot. A
// directory's times change with every name added or removed in it, a file's change time
// with every write, so this sees what the full snapshot sees but the bytes.
struct Quick {
    std::vector<std::string> paths;
    std::vector<struct stat> st;
};

bool same_stat(const struct stat &a, const struct stat &b) {
    return a.st_mode == b.st_mode && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void quick_of(const std::string &root, const Snapshot &snap, Quick &q) {
    q.paths = {root};
    for (const auto &[rel, v] : snap) q.paths.push_back(root + "/" + rel);
    q.st.resize(q.paths.size());
    for (size_t i = 0; i < q.paths.size(); i++) lstat(q.paths[i].c_str(), &q.st[i]);
}

bool quick_same(const Quick &q) {
    struct stat st;
    for (size_t i = 0; i < q.paths.size(); i++)
        if (lstat(q.paths[i].c_str(), &st) != 0 || !same_stat(st, q.st[i])) return false;
    return true;
}

// ---- An independent reader of difference files -----------------------------------

struct Entry {
    std::string rel; // as stored (cut to 254 characters like the program does)
    uint32_t size, crc;
};

// The entries of a difference file that mode U can take without a single complaint
// about its form; false when the file has any fault of form.
bool read_strict(const uint8_t *p, size_t n, std::vector<Entry> &out) {
    size_t i = 2;
    if (n < 2 || p[0] != 'D' || p[1] != 'F') return false;
    while (i < n) {
        if (n - i < 4 || memcmp(p + i, FILE_MARK, 4) != 0) return false;
        i += 4;
        Entry e;
        while (i < n && p[i] != 0) {
            if (e.rel.size() < size_t(MAX_RELPATH)) e.rel += char(p[i]);
            i++;
        }
        if (i >= n) return false;
        i++;
        if (n - i < 2 * size_t(FILEINFO_SIZE)) return false;
        e.size = get32(p + i + FILEINFO_SIZE + 1);
        e.crc = get32(p + i + FILEINFO_SIZE + 9);
        i += 2 * FILEINFO_SIZE;
        uint64_t made = 0;
        for (;;) {
            if (n - i < 2) return false;
            uint16_t w = get16(p + i);
            i += 2;
            if (w == TERMINATOR) break;
            uint16_t tag = w & TAG_MASK, len = w & LEN_MASK;
            size_t extra = tag == TAG_NEW ? len : tag == TAG_OLD16 ? 2 : tag == TAG_OLD32 ? 4 : 0;
            if (n - i < extra) return false;
            i += extra;
            made += len;
            if (made > e.size) return false;
        }
        if (made != e.size) return false;
        out.push_back(e);
    }
    return true;
}

// The place a relative path names below the root, "." components dropped.
std::string canonical(const std::string &rel) {
    std::string out, part;
    for (size_t i = 0; i <= rel.size(); i++) {
        if (i < rel.size() && rel[i] != '\\' && rel[i] != '/') {
            part += rel[i];
            continue;
        }
        if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + part;
        part.clear();
    }
    return out;
}

// ---- The update target -------------------------------------------------------------

struct UpdateScratch {
    std::string root, old, newroot, dif, cwd;
    Snapshot outside;
    Quick quick;
    long runs = 0;
};

std::vector<uint8_t> pattern_bytes(uint32_t seed, size_t n) {
    std::vector<uint8_t> b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = uint8_t(x >> 24);
    }
    return b;
}

UpdateScratch &update_scratch() {
    static UpdateScratch s;
    if (!s.root.empty()) return s;
    s.root = make_scratch("kavlor-fuzz-u");
    s.old = s.root + "/old";
    s.newroot = s.root + "/w/new";
    s.dif = s.root + "/in.dif";
    s.cwd = s.root + "/cwd";
    make_tree(s.old, update_old_tree());
    mkdirs(s.root + "/out");
    std::string inside = "stays as it is\n";
    put_file(s.root + "/out/inside.txt", reinterpret_cast<const uint8_t *>(inside.data()),
             inside.size());
    put_file(s.root + "/out.txt", reinterpret_cast<const uint8_t *>(inside.data()), inside.size());
    mkdirs(s.cwd);
    mkdirs(s.newroot);
    put_file(s.dif, nullptr, 0);
    snapshot(s.root, "", {"w/new", "in.dif"}, s.outside);
    quick_of(s.root, s.outside, s.quick);
    return s;
}

// The two links of the NEW root, made again when a run replaced them.
void reset_new_root(const UpdateScratch &s) {
    empty_dir(s.newroot, {"dirlink", "filelink"});
    const char *names[2] = {"dirlink", "filelink"};
    std::string targets[2] = {s.root + "/out", s.root + "/out.txt"};
    for (int i = 0; i < 2; i++) {
        std::string p = s.newroot + "/" + names[i];
        char got[4096];
        ssize_t k = readlink(p.c_str(), got, sizeof got);
        if (k == ssize_t(targets[i].size()) && memcmp(got, targets[i].data(), size_t(k)) == 0)
            continue;
        struct stat st;
        if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            empty_dir(p);
            rmdir(p.c_str());
        } else {
            unlink(p.c_str());
        }
        if (symlink(targets[i].c_str(), p.c_str()) != 0) violated("cannot link %s", p.c_str());
    }
}

uint32_t crc_of(const std::vector<uint8_t> &b) {
    return blkcrc32(b.data(), uint32_t(b.size()), CRC_START);
}

// With result 0, every file the entries name holds what its last entry describes.
void check_rebuilt(const UpdateScratch &s, const uint8_t *dif, size_t n) {
    std::vector<Entry> entries;
    if (!read_strict(dif, n, entries)) violated("result 0 for a difference file with a fault");
    std::map<std::string, Entry> last;
    for (const Entry &e : entries) last[canonical(e.rel)] = e;
    std::vector<uint8_t> b;
    for (const auto &[rel, e] : last) {
        std::string p = s.newroot + "/" + rel;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            violated("result 0 but '%s' is no regular file", rel.c_str());
        get_file(p, b);
        if (b.size() != e.size || crc_of(b) != e.crc)
            violated("result 0 but '%s' fails its size or checksum", rel.c_str());
    }
}

} // namespace

std::vector<TreeFile> update_old_tree() {
    std::vector<TreeFile> t;
    auto text = [](const char *s) { return std::vector<uint8_t>(s, s + strlen(s)); };
    t.push_back({"A.TXT", text("HELLO")});
    t.push_back({"EMPTY", {}});
    t.push_back({"TEXT.TXT", text("The quick brown fox jumps over the lazy dog.\n"
                                  "Pack my box with five dozen liquor jugs.\n"
                                  "How vexingly quick daft zebras jump!\n")});
    t.push_back({"BIN.DAT", pattern_bytes(1, 5000)});
    t.push_back({"SUB/DEEP/BIG.DAT", pattern_bytes(2, 9000)});
    t.push_back({"SUB/B.TXT", text("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb")});
    t.push_back({"ct\x01rl\tname", text("a name with control characters\n")});
    return t;
}

void make_tree(const std::string &root, const std::vector<TreeFile> &files) {
    mkdirs(root);
    for (const TreeFile &f : files) {
        std::string p = root + "/" + f.rel;
        size_t slash = p.rfind('/');
        mkdirs(p.substr(0, slash));
        put_file(p, f.data.data(), f.data.size());
        set_time(p, TREE_MTIME);
    }
}

int16_t run_quiet(const std::vector<std::string> &args) {
    std::vector<std::string> a = args;
    a.insert(a.begin(), "kavlor");
    std::vector<char *> argv;
    for (std::string &s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    static int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    fflush(stdout);
    int saved = dup(1);
    dup2(devnull, 1);
    int16_t rc = kavlor(int(a.size()), argv.data());
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return rc;
}

int update_one(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    UpdateScratch &s = update_scratch();
    const uint8_t *dif = data + 1;
    size_t n = size - 1;
    put_file(s.dif, dif, n);

    std::vector<std::string> args = {"u", "-o" + s.old, "-n" + s.newroot, "-d" + s.dif, "-l"};
    if (data[0] & 1) args.push_back("-B4096");
    if (data[0] & 2) args.push_back("-f");
    int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (chdir(s.cwd.c_str()) != 0) violated("cannot enter %s", s.cwd.c_str());
    int16_t rc = run_quiet(args);
    if (fchdir(here) != 0) violated("cannot go back to the working directory");
    close(here);

    if (!quick_same(s.quick) || ++s.runs % 1024 == 0) {
        Snapshot after;
        snapshot(s.root, "", {"w/new", "in.dif"}, after);
        same_snapshot(s.outside, after, "outside the NEW root");
        if (!quick_same(s.quick)) violated("outside the NEW root: a folder's times changed");
    }
    std::vector<uint8_t> back;
    if (!get_file(s.dif, back) || back.size() != n || (n && memcmp(back.data(), dif, n) != 0))
        violated("the difference file was changed");
    if (rc == 0) check_rebuilt(s, dif, n);
    reset_new_root(s);
    return 0;
}

// What verify predicts against what mode U then prints and returns, on the update
// target's trees.
int info_one(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    UpdateScratch &s = update_scratch();
    put_file(s.dif, data + 1, size - 1);
    reset_new_root(s);
    char *pred = nullptr;
    size_t predlen = 0;
    FILE *m = open_memstream(&pred, &predlen);
    int pv = info_verify(s.dif.c_str(), s.old.c_str(), s.newroot.c_str(), true, m);
    fclose(m);
    std::string want(pred, predlen);
    free(pred);
    std::string out = s.root + "/u.out";
    fflush(stdout);
    int saved = dup(1);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(fd, 1);
    close(fd);
    std::vector<std::string> a = {"kavlor",         "u",          "-o" + s.old,
                                  "-n" + s.newroot, "-d" + s.dif, "-l" + s.root + "/u.log"};
    std::vector<char *> argv;
    for (std::string &x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    int16_t rc = kavlor(int(a.size()), argv.data());
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::vector<uint8_t> got;
    get_file(out, got);
    std::string said(got.begin(), got.end());
    const std::string banner = "\nKAVLOR v1.2 - synchronizacia adresarov diferencnym suborom\n";
    if (said.rfind(banner, 0) == 0) said.erase(0, banner.size());
    reset_new_root(s);
    if (pv == 3) return 0; // an old file an earlier entry would rebuild in place
    if (said != want || pv != (rc & 0xFF))
        violated("verify predicted status %d and\n%s\nmode U gave %d and\n%s", pv, want.c_str(),
                 rc & 0xFF, said.c_str());
    return 0;
}

// ---- The create target -------------------------------------------------------------

namespace {

struct CreateScratch {
    std::string root, old, neu, upd, dif, oldf, newf, updf;
};

CreateScratch &create_scratch() {
    static CreateScratch s;
    if (!s.root.empty()) return s;
    s.root = make_scratch("kavlor-fuzz-c");
    s.old = s.root + "/old";
    s.neu = s.root + "/new";
    s.upd = s.root + "/upd";
    s.dif = s.root + "/d.dif";
    s.oldf = s.old + "/F.DAT";
    s.newf = s.neu + "/F.DAT";
    s.updf = s.upd + "/F.DAT";
    mkdirs(s.old);
    mkdirs(s.neu);
    mkdirs(s.upd);
    return s;
}

// Windows for the search cycle to move through: the old bytes repeated (each copy
// changed by its number) past three windows of 4096 bytes, and the new bytes (up to 1024
// of them) inserted into that at a place chosen by `where`.
void tile_old(const uint8_t *oldb, size_t oldn, const uint8_t *newb, size_t newn, uint8_t where,
              std::vector<uint8_t> &tiled, std::vector<uint8_t> &inserted) {
    for (size_t t = 0; tiled.size() < 3 * 4096 + 100; t++)
        for (size_t i = 0; i < oldn; i++) tiled.push_back(uint8_t(oldb[i] ^ t));
    size_t at = tiled.size() * where / 256;
    inserted.assign(tiled.begin(), tiled.begin() + long(at));
    inserted.insert(inserted.end(), newb, newb + (newn < 1024 ? newn : 1024));
    inserted.insert(inserted.end(), tiled.begin() + long(at), tiled.end());
}

} // namespace

int create_one(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    CreateScratch &s = create_scratch();
    uint8_t flags = data[0];
    size_t rest = size - 3;
    size_t split = rest ? size_t(get16(data + 1)) % (rest + 1) : 0;
    const uint8_t *oldb = data + 3, *newb = data + 3 + split;
    size_t oldn = split, newn = rest - split;
    std::vector<uint8_t> tiled, inserted;
    if ((flags & 64) && oldn > 0) {
        tile_old(oldb, oldn, newb, newn, data[1], tiled, inserted);
        oldb = tiled.data();
        oldn = tiled.size();
        newb = inserted.data();
        newn = inserted.size();
        flags |= 1;
    }

    if (flags & 2)
        unlink(s.oldf.c_str());
    else
        put_file(s.oldf, oldb, oldn);
    put_file(s.newf, newb, newn);
    set_time(s.newf, TREE_MTIME);

    std::vector<std::string> opts;
    if (flags & 1) opts.push_back("-B4096");
    if (flags & 4) opts.insert(opts.end(), {"-P5", "-V4"});
    std::vector<std::string> c = {"c", "-o" + s.old, "-n" + s.neu, "-d" + s.dif, "-l"};
    if (flags & 8) c.push_back("-f");
    c.insert(c.end(), opts.begin(), opts.end());
    // The literal encoder is the reference: the fast one must write the same bytes.
    ladenie_reset();
    ladenie.doslovne = 1;
    int16_t rc = run_quiet(c);
    ladenie.doslovne = 0;
    if (rc != 0) violated("mode C (literal) ended with %d", rc);
    std::vector<uint8_t> literal;
    get_file(s.dif, literal);
    ladenie.rozpocetpevny = (flags & 16) ? 0 : -1; // 0: the index from the first search on
    ladenie.rejstrikbity = (flags & 32) ? 2 : 0;   // few buckets: many sequences share one
    ladenie.rejstrikpriamo =
        (flags & 128) ? 0 : 1; // 0: a small image's index through the partitions
    rc = run_quiet(c);
    ladenie_reset();
    if (rc != 0) violated("mode C (fast) ended with %d", rc);
    std::vector<uint8_t> fast;
    get_file(s.dif, fast);
    if (fast != literal)
        violated("the fast encoder wrote %zu bytes, the literal one %zu, not the same", fast.size(),
                 literal.size());
    // Again with every size threshold low, as a file of a gigabyte meets them: the index by
    // groups dealt a few hundred positions at a time with 31-bit entries of the even
    // positions only, the window's own index from its first search, and the sparse index
    // of the windows with a short stride (an even one: its filter of runs at half of it),
    // its filter of runs of its own size or of one word, which lets every run through; the
    // windows' filter of two lines a window, which
    // lets nearly everything through, with scans of a few bytes before the index is asked
    // (or the rest scanned when it is short, or when the sequence is in many places) and
    // jumps that try one window with it; filled and asked as an index on disk; the old
    // file read into its image by parts side by side.
    ladenie.rozpocetpevny = 0;
    ladenie.obrazsucasne = 0;
    ladenie.sitkoriadkov = 2;
    ladenie.sitkosken = 40;
    ladenie.sitkozvysne = (flags & 64) ? 500 : 0;
    ladenie.sitkohusto = (flags & 32) ? 16 : int64_t(1) << 30;
    ladenie.sitkookna = 1;
    ladenie.rejstrikbity = (flags & 32) ? 2 : 0;
    ladenie.rejstrikskupiny = 0;
    ladenie.rejstrikpozbity = 31;
    ladenie.rejstrikkus = 257;
    ladenie.rejstrikparne = 0;
    ladenie.rejstrikpasmo = (flags & 32) ? 0 : 300; // filled a range of buckets at a time
    ladenie.rejstrikdaleko = (flags & 16) ? -1 : 1; // asked as an index on disk is
    ladenie.oknood = (flags & 16) ? 0 : 2;
    ladenie.riedkyod = 0;
    ladenie.riedkykrok = (flags & 16) ? 1 : (flags & 32) ? 4 : 3;
    ladenie.riedkykluc = 2;
    ladenie.riedkyslov = (flags & 64) ? 1 : 0;
    ladenie.riedkyvsadeod = (flags & 16) ? 0 : 3;
    rc = run_quiet(c);
    ladenie_reset();
    if (rc != 0) violated("mode C (fast, large-file paths) ended with %d", rc);
    get_file(s.dif, fast);
    if (fast != literal)
        violated("the fast encoder on its large-file paths wrote %zu bytes, the literal one %zu",
                 fast.size(), literal.size());

    std::vector<std::string> u = {"u", "-o" + s.old, "-n" + s.upd, "-d" + s.dif, "-l"};
    if (flags & 1) u.push_back("-B4096");
    rc = run_quiet(u);
    if (rc != 0) violated("mode U ended with %d", rc);

    std::vector<uint8_t> got;
    if (!get_file(s.updf, got)) violated("mode U made no file");
    if (got.size() != newn || (newn && memcmp(got.data(), newb, newn) != 0))
        violated("mode U rebuilt other bytes (%zu, expected %zu)", got.size(), newn);
    struct stat st;
    if (stat(s.updf.c_str(), &st) != 0 || st.st_mtime != TREE_MTIME)
        violated("the rebuilt file has another date");
    unlink(s.updf.c_str());
    return 0;
}

} // namespace fh
