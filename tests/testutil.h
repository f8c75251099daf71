// Helpers shared by the tests: temporary trees, files as bytes, running the binary.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tu {

// A fresh directory under the system's temporary folder, removed with everything in it
// when the object goes (write bits are restored first so nothing is left behind).
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string operator/(const std::string &rel) const { return path + "/" + rel; }
};

// An environment variable set (or, with nullptr, unset) while the object lives, and put
// back as it was when it goes.
struct SetEnv {
    std::string name, before;
    bool had;
    SetEnv(const std::string &name, const char *value);
    ~SetEnv();
    SetEnv(const SetEnv &) = delete;
    SetEnv &operator=(const SetEnv &) = delete;
};

using Bytes = std::vector<uint8_t>;

void write_file(const std::string &path, const Bytes &data); // makes parent directories
void write_text(const std::string &path, const std::string &text);
Bytes read_file(const std::string &path); // empty when missing
std::string read_text(const std::string &path);
bool exists(const std::string &path);
void make_dirs(const std::string &path);
// A native absolute path as the platform layer writes it: drive C:, backslashes.
std::string dos_path(const std::string &native);
// Sets a file's modification time to the given local date and time.
void set_mtime(const std::string &path, int year, int month, int day, int hour, int minute,
               int second);

// A tree as a map: relative path ("/"-separated) -> content.
using Tree = std::map<std::string, Bytes>;
Tree read_tree(const std::string &root);                 // regular files only, links not followed
void write_tree(const std::string &root, const Tree &t); // makes root and every parent

// The OLD and NEW roots of a run in a fresh temporary folder, both made, and the names
// of a difference file and a log beside them.
struct Pair {
    TempDir t;
    std::string old = t / "old", nov = t / "new", dif = t / "d.dif", log = t / "d.log";
    Pair();
    Pair(const Tree &oldt, const Tree &newt); // both roots hold these trees
    std::string o(const std::string &rel) const { return old + "/" + rel; }
    std::string n(const std::string &rel) const { return nov + "/" + rel; }
    // The command line of `mode` on this pair: mode, -o, -n, -d, -l, then `extra`.
    std::vector<std::string> args(const std::string &mode,
                                  const std::vector<std::string> &extra = {}) const;
};

// Seeded random bytes; tests print the seed they use.
Bytes random_bytes(uint32_t seed, size_t n);

struct RunResult {
    int status;      // exit status, or -1 when the program did not exit normally
    std::string out; // standard output
};
// What the child is held to.
struct RunLimits {
    bool nobody = false;       // run as user 65534, so permissions hold (tests run as root)
    long maxfile = 0;          // RLIMIT_FSIZE in bytes (a write past it fails); 0: none
    const char *bin = nullptr; // another program than kavlor (kavlor-info)
};
// Runs the built kavlor binary with `args` in directory `cwd`, standard input from
// /dev/null, standard error discarded, with no controlling terminal.
RunResult run_kavlor(const std::vector<std::string> &args, const std::string &cwd,
                     const RunLimits &limits = {});

} // namespace tu
