// Shared pieces of the reliability tests: trees as maps, in-process runs, the fault
// countdown.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dos/dos_test.h"
#include "run/run_common.h"
#include "testutil.h"

namespace rel {

using tu::read_tree;
using tu::Tree;
using tu::write_tree;
std::vector<std::string> all_names(const std::string &root); // every entry below root

// The first difference between two trees, "" when they are equal.
std::string tree_diff(const Tree &want, const Tree &got);

inline const char *const OP_NAMES[DOS_OP_COUNT] = {"open", "create",   "read", "write",
                                                   "seek", "set-time", "alloc"};

// A run in this process; faults are whatever dos_failat holds at the call.
inline rt::Beh run(const std::vector<std::string> &args) {
    return rt::beh(args);
}

// Mode U of `dif` against `old` into a fresh folder; the rebuilt tree, or a note of the
// failure in `why`.
bool rebuild(const std::string &old, const std::string &dif, Tree &out, std::string &why,
             const std::vector<std::string> &opts = {});

} // namespace rel
