/*
 * Tree helpers for the tests: rebuild runs mode U into a temporary folder and returns the result
 * as a map, the form tree_diff compares.
 */
#include "rel_common.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace rel {

std::vector<std::string> all_names(const std::string &root) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code a missing root gives an empty list, and an error midway ends the walk
    // early.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        names.push_back(fs::relative(it->path(), root).string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string tree_diff(const Tree &want, const Tree &got) {
    for (const auto &[rel, data] : want) {
        auto it = got.find(rel);
        if (it == got.end()) return rel + " missing";
        if (it->second != data) return rel + " differs";
    }
    // Shared names were compared above, so only presence is left to check.
    for (const auto &[rel, data] : got)
        if (!want.count(rel)) return rel + " is extra";
    return "";
}

bool rebuild(const std::string &old, const std::string &dif, Tree &out, std::string &why,
             const std::vector<std::string> &opts) {
    tu::TempDir d;
    tu::make_dirs(d / "new");
    std::vector<std::string> args = {"u", "-o" + old, "-n" + d / "new", "-d" + dif,
                                     "-l" + d / "log"};
    args.insert(args.end(), opts.begin(), opts.end());
    rt::Beh b = run(args);
    // Read even after a failed run, and before d goes; why is set only on failure.
    out = read_tree(d / "new");
    if (b.rc != 0) why = "mode U ended with " + std::to_string(b.rc) + ":\n" + b.out;
    return b.rc == 0;
}

} // namespace rel
