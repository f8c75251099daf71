// Test switches: choices the tests make to reach every path of the program on small
// inputs. Test-only: nothing on the command line sets them, and a normal run never
// changes them from their defaults. A run does not reset them either (the tests set
// them before the run they are for); ladenie_reset() puts them back.
#pragma once

#include <cstdint>

struct Ladenie {
    // Mode C: 1 writes every entry with the literal encoder only (the reference the fast
    // path is checked against); 0 lets the fast path take the entries it can.
    int doslovne = 0;
    // Mode C: the cost the window scan may reach before the index is built, for every
    // file (0: the index from the first search on); -1: chosen from the old file's length.
    int64_t rozpocetpevny = -1;
    // Mode C: 2^bits buckets of the index; 0: chosen from the length (few: many sequences
    // share a bucket).
    int rejstrikbity = 0;
    // Mode C: parts the index is built and the look-ups are made in side by side; 0: from
    // the length and the processors (tests force several on small files).
    int rejstrikpasy = 0;
    // Mode C: 1 indexes an image small enough straight from its hashes; 0 through the
    // partitions, as a large one.
    int rejstrikpriamo = 1;
    // Mode C: positions above which the index is built by groups (-1: the program's own
    // threshold), and the bits of the position in such an index's entries (0: as many as
    // the image needs; more leave fewer hash bits, as a very large image does).
    int64_t rejstrikskupiny = -1;
    int rejstrikpozbity = 0;
    int64_t rejstrikkus = 0; // positions such an index deals at a time; 0: the program's own
    // Mode C: entries of the range of buckets such an index fills at a time (0: all at once
    // in memory, the program's own range in a temporary file).
    int64_t rejstrikpasmo = 0;
    // Mode C: 1 builds and asks the index as when its entries lie on disk, in a temporary
    // file the system's cache cannot hold (larger filters, the first round's hashes dealt
    // a stretch at a time; the windows scanned and indexed instead of asking it, fewer
    // look-ups ahead), 0 as in memory; -1 as where they lie tells.
    int rejstrikdaleko = -1;
    // Mode C: positions above which an index by groups holds only the even positions, by
    // their 4 bytes (-1: the program's own threshold).
    int64_t rejstrikparne = -1;
    // Mode C: entries of a large bucket at most that its sort takes as numbers (key above
    // position) instead of by comparisons that read the old file (-1: the program's own;
    // 0: every bucket by comparisons).
    int64_t rejstrikcisla = -1;
    // Mode C: 1 builds an index by groups of every position in one round where its
    // partitions fit the work buffer; 0 always in two.
    int rejstrikcely = 1;
    // Mode C: searches in one window before its own index is built (-1: the program's own
    // count; 0: at the first).
    int64_t oknood = -1;
    // Mode C: the sparse index of the windows for the backward search: the shortest run
    // (VELVRA + 1) it is built for (-1: the program's own), its stride and the bytes of
    // its hashed sequences (0: chosen from the run's length).
    int riedkyod = -1;
    int riedkykrok = 0;
    int riedkykluc = 0;
    // Mode C: 64-bit words of the sparse index's filter of the sequences indexed in any
    // window (0: from the entries; a few: a filter that lets nearly every sequence through).
    int64_t riedkyslov = 0;
    // Mode C: backward searches in an old file before that filter is built (-1: the
    // program's own count, from the file's length; 0: at the first).
    int64_t riedkyvsadeod = -1;
    // Mode C: 1 builds the presence filter of each window beside the index; 0 leaves it
    // out (the search then asks the index as the filter would have it checked).
    int sitko = 1;
    // Mode C: cache lines of the filter per window (0: from VELBUF; a few: a filter that
    // lets most sequences through, so that its false yeses are met).
    int sitkoriadkov = 0;
    // Mode C: bytes the filter may take beyond a line for every 128 positions, for two or
    // four times as many lines (-1: what the memory promised for the old file leaves
    // beside what the program holds), and the share of set bits of the presence words,
    // in thousandths, up to which such a filter is halved (-1: the program's own; 0:
    // never; 1000: always, down to a line for every 128 positions).
    int64_t sitkonavyse = -1;
    int sitkozluc = -1;
    // Mode C: the branches that encode stretches of a new file ahead: at most this many
    // encoders in all (-1: as the processors allow; 0: none), each stretch at least
    // vetvyod bytes, and the bytes past the next stretch's start in which a branch looks
    // for the next one's state (0: the program's own).
    int vetvy = -1;
    int64_t vetvyod = 0;
    int64_t vetvypresah = 0;
    // Mode C: buffers after which every branch ends as if it had died (0: never).
    int64_t vetvazomri = 0;
    // Mode C: 1 has the encoder wait for a branch to get to each buffer's start it compares
    // its state at, so that tests meet their branches whatever the machine's load.
    int vetvycakaj = 0;
    // Mode C: 1 has every branch read the first byte of each buffer otherwise than it is,
    // as where the new file changed under it.
    int vetvazle = 0;
    // Mode C: bytes the forward search scans in the stretches the filter lets through
    // before it asks the index for the rest (-1: the program's own count).
    int64_t sitkosken = -1;
    // Mode C: after those bytes, the bytes of the stretches still to go that the forward
    // search and the jumps scan rather than ask the index (-1: the program's own counts).
    int64_t sitkozvysne = -1;
    // Mode C: windows a jump tries one by one with the filter before it asks the index
    // (-1: the program's own count).
    int32_t sitkookna = -1;
    // Mode C: the places of a sequence expected in the stretches still to go, in 16ths,
    // from which the forward search and the jumps scan them rather than ask the index,
    // where their rules would ask it (-1: the program's own count; 0: always scanned; a
    // large count: never).
    int64_t sitkohusto = -1;
    // Mode C: cache lines of the next window (bytes and filter) asked for at each search
    // of the current one (-1: the program's own count; 0: none, and so no window is
    // scanned as one in the caches).
    int32_t sitkopriprav = -1;
    // Mode C: searches a window visit makes on average (over the recent visits the cycle
    // went on from to the next window) from which the next one is asked for ahead (-1: the
    // program's own count; 0: always).
    int32_t sitkoprippod = -1;
    // Mode C: the widest step of the window scan, in bytes (16, 32 or 64), where the
    // processor has it.
    int hladajsirka = 64;
    // Mode C: the largest old file held in an image (-1: every one the format admits);
    // larger ones take the literal path.
    int64_t obrazmax = -1;
    // Mode C: the length from which an old file is read into its image by parts side by
    // side, and a new file of more than 1 MiB summed so (-1: the program's own; 0: every file).
    int64_t obrazsucasne = -1;
    // The checksum: 1 takes the wider registers where the processor has them; 0 keeps
    // it to the 128-bit form.
    int crc_siroko = 1;
    // The reader: 1 remembers the walks of entries whose records are only read, and a later
    // walk that meets one takes its sums; 0 makes every walk whole (the reference).
    int stopa = 1;
    // Mode U: 1 applies runs of records by the loop that keeps its positions in registers;
    // 0 sends every record through the general loop (the reference).
    int behom = 1;
    // Mode U: 1 lets batches of records be made side by side (when runs of records are
    // applied by the short loop); 0 leaves every record to that loop and the general one.
    // davkaod: new bytes left in an entry from which batches run (-1: the program's own;
    // 0 drives them on small files); davkacita, davkavystup: bytes of the difference file a
    // batch takes and of the new file it makes at most (0: the program's own); davkapasy:
    // threads it counts on, davkacast: the fewest bytes of a part (0: the program's own),
    // davkavon: the new bytes a part makes at most, by the batch before, before it takes
    // fewer (0: the program's own); davkaznamky: records of its own chain a part remembers for
    // meeting the true chain
    // (-1: the program's own; 0: the true chain is walked through every part).
    int davka = 1;
    int64_t davkaod = -1;
    int64_t davkacita = 0;
    int64_t davkavystup = 0;
    int davkapasy = 0;
    int64_t davkacast = 0;
    int64_t davkavon = 0;
    int davkaznamky = -1;
    // Mode U: 1 moves past the rest of a run of zero-length old-data records in one step
    // (a run met before at once); 0 applies each of them (the reference).
    int nulove = 1;
};

extern Ladenie ladenie;
void ladenie_reset(); // every switch back to its default

// Puts the switches back when it goes out of scope (tests).
struct LadenieSpat {
    LadenieSpat() = default;
    LadenieSpat(const LadenieSpat &) = delete;
    LadenieSpat &operator=(const LadenieSpat &) = delete;
    ~LadenieSpat() { ladenie_reset(); }
};
