/*
 * Gives tests a disposable workspace and a way to run the built program in it. The objects that
 * change outside state, a temporary directory or an environment variable, undo the change in their
 * destructors, so scope decides the cleanup. Trees travel as maps from relative path to bytes:
 * write_tree lays one out through write_file and read_tree collects one through read_file, so two
 * trees compare with ==. run_kavlor forks a child, collects its standard output through a pipe and
 * returns it with the exit status.
 */
#include "testutil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace tu {

SetEnv::SetEnv(const std::string &n, const char *value) : name(n) {
    // The old value is copied before setenv runs, since that call may invalidate the pointer from
    // getenv. had keeps a variable that was set but empty apart from one that was not set.
    const char *was = getenv(name.c_str());
    had = was != nullptr;
    if (had) before = was;
    if (value)
        setenv(name.c_str(), value, 1);
    else
        unsetenv(name.c_str());
}

SetEnv::~SetEnv() {
    if (had)
        setenv(name.c_str(), before.c_str(), 1);
    else
        unsetenv(name.c_str());
}

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "kavlor-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X in place, so it needs the string's own
    // writable buffer.
    char *p = mkdtemp(tmpl.data());
    if (!p) abort();
    path = p;
}

TempDir::~TempDir() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(
             path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // chmod follows links, so a link is skipped or its target outside the tree would change
        // mode. A directory gets its bits back before the iterator's next step enters it.
        if (!it->is_symlink()) chmod(it->path().c_str(), 0700);
    }
    chmod(path.c_str(), 0700);
    fs::remove_all(path, ec);
}

void make_dirs(const std::string &path) {
    fs::create_directories(path);
}

Tree read_tree(const std::string &root) {
    Tree t;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // is_regular_file looks through a link, hence the separate link test. Directories add no
        // key, so an empty one leaves no trace in the map.
        if (it->is_symlink() || !it->is_regular_file()) continue;
        t[fs::relative(it->path(), root).string()] = read_file(it->path().string());
    }
    return t;
}

void write_tree(const std::string &root, const Tree &t) {
    make_dirs(root);
    for (const auto &[rel, data] : t) write_file(root + "/" + rel, data);
}

Pair::Pair() {
    make_dirs(old);
    make_dirs(nov);
}

Pair::Pair(const Tree &oldt, const Tree &newt) {
    write_tree(old, oldt);
    write_tree(nov, newt);
}

std::vector<std::string> Pair::args(const std::string &mode,
                                    const std::vector<std::string> &extra) const {
    std::vector<std::string> a = {mode, "-o" + old, "-n" + nov, "-d" + dif, "-l" + log};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

void write_file(const std::string &path, const Bytes &data) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
}

void write_text(const std::string &path, const std::string &text) {
    write_file(path, Bytes(text.begin(), text.end()));
}

Bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string dos_path(const std::string &native) {
    std::string p = "C:" + native;
    for (char &c : p)
        if (c == '/') c = '\\';
    return p;
}

std::string read_text(const std::string &path) {
    Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

bool exists(const std::string &path) {
    struct stat st;
    // lstat looks at the name itself, so a link whose target is missing still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

void set_mtime(const std::string &path, int year, int month, int day, int hour, int minute,
               int second) {
    struct tm tm = {};
    // struct tm counts years from 1900 and months from 0: May 1993 is stored as 93 and 4. The -1
    // below lets mktime work out whether summer time applied on that date.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = mktime(&tm);
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

Bytes random_bytes(uint32_t seed, size_t n) {
    std::mt19937 g(seed);
    Bytes b(n);
    for (auto &x : b) x = uint8_t(g());
    return b;
}

RunResult run_kavlor(const std::vector<std::string> &args, const std::string &cwd,
                     const RunLimits &limits) {
    // The child may only make calls that are safe after a fork of a process with other
    // threads (one of them may have held the allocator's lock): everything it needs is
    // made here, before the fork.
    std::string bin = limits.bin ? limits.bin : KAVLOR_BIN;
    // execv takes pointers to writable characters, so they point into this copy, which must not
    // change or go away before the call.
    std::vector<std::string> copy = args;
    std::vector<char *> argv;
    argv.push_back(bin.data());
    for (auto &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipefd[2];
    if (pipe(pipefd) != 0) abort();
    pid_t pid = fork();
    if (pid == 0) {
        setsid(); // no controlling terminal: the progress line has nowhere to go
        if (limits.maxfile) {
            signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of killing
            struct rlimit rl = {rlim_t(limits.maxfile), rlim_t(limits.maxfile)};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        // The group goes first: once the user is no longer root, setgid would be refused.
        if (limits.nobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 2);
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        close(pipefd[1]);
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
    // The parent's write end must be closed, or the read loop would never see the end of the
    // output.
    close(pipefd[1]);
    RunResult r{-1, ""};
    char buf[65536];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
    close(pipefd[0]);
    int st = 0;
    // Waiting comes after the pipe is drained; a child with more output than the pipe holds would
    // otherwise block while the parent waits for it. A child ended by a signal leaves status at
    // -1.
    waitpid(pid, &st, 0);
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    return r;
}

} // namespace tu
