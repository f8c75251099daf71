// kavlor-info tests: the built program run on real trees, and what kavlor u then says.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace it {

inline tu::RunResult info(const std::vector<std::string> &args, const std::string &cwd) {
    tu::RunLimits l;
    l.bin = KAVLOR_INFO_BIN;
    return tu::run_kavlor(args, cwd, l);
}

// The lines kavlor u printed after its banner.
inline std::string bez_hlavicky(const std::string &out) {
    const std::string banner = "\nKAVLOR v1.2 - synchronizacia adresarov diferencnym suborom\n";
    return out.rfind(banner, 0) == 0 ? out.substr(banner.size()) : out;
}

// Every file and directory below root with its bytes, mode and modification time: what
// must not change while kavlor-info runs.
using Snimka = std::map<std::string, std::string>;
inline Snimka snimka(const std::string &root) {
    namespace fs = std::filesystem;
    Snimka m;
    for (auto &e : fs::recursive_directory_iterator(root)) {
        struct stat st;
        lstat(e.path().c_str(), &st);
        std::ostringstream o;
        o << st.st_mode << " " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << " ";
        if (S_ISREG(st.st_mode)) {
            tu::Bytes b = tu::read_file(e.path());
            o << std::string(b.begin(), b.end());
        }
        m[fs::relative(e.path(), root).string()] = o.str();
    }
    return m;
}

// The lines of text, each with its line end.
inline std::vector<std::string> riadky(const std::string &s) {
    std::vector<std::string> v;
    for (size_t a = 0; a < s.size();) {
        size_t e = s.find('\n', a);
        e = e == std::string::npos ? s.size() : e + 1;
        v.push_back(s.substr(a, e - a));
        a = e;
    }
    return v;
}

} // namespace it
