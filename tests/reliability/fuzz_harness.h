// The bodies of the fuzz targets, shared by the libFuzzer binaries (fuzz/) and by the
// replay of the committed corpora in the test suite. A broken invariant prints what
// was seen and aborts, so libFuzzer keeps the input and the test run fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fh {

// Input: one byte of settings (bit 0: -B4096, bit 1: -f), then the difference file.
// Mode U runs it against a fixed OLD tree into a NEW root that holds a link to a
// directory and one to a file outside it.
int update_one(const uint8_t *data, size_t size);

// The same input: kavlor-info verify against mode U on those trees; the lines mode U
// prints and its exit status must be exactly the predicted ones.
int info_one(const uint8_t *data, size_t size);

// Input: one byte of settings (bit 0: -B4096, bit 1: no old file, bit 2: -P5 -V4,
// bit 3: -f, bit 4: the fast encoder's index from the first search, bit 5: an index of
// few buckets, bit 6: the old bytes repeated over several windows of -B4096 and the new
// bytes inserted into them, bit 7: a small image's index built through the partitions
// as a large one's), two bytes of split point, then old bytes and new bytes. Mode C writes
// the difference file of the one file with the literal and with the fast encoder (once as
// set, once with every size threshold of the fast path low); all must be the same bytes,
// and mode U must rebuild the new bytes exactly from them.
int create_one(const uint8_t *data, size_t size);

// The fixed OLD tree of the update target, as relative path and content ("/"
// separated), and the date every file of it carries.
struct TreeFile {
    std::string rel;
    std::vector<uint8_t> data;
};
std::vector<TreeFile> update_old_tree();
void make_tree(const std::string &root, const std::vector<TreeFile> &files);
constexpr long TREE_MTIME = 741000000; // 1993-06-25, an even second

// Runs kavlor(args) in this process with its standard output thrown away.
int16_t run_quiet(const std::vector<std::string> &args);

} // namespace fh
