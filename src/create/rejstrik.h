// The image of the old file and the index of its 5-byte sequences, with the presence
// filter beside it (rejstrik.cpp builds them, rejstrik_hladaj.cpp answers look-ups).
#pragma once

#include <cstddef>
#include <cstdint>

#include "diffile/format.h"

// largest file held in an image: every one the format admits
constexpr uint32_t OBRAZMAX = uint32_t(MAX_FILE_SIZE);
constexpr uint32_t REJSTRIKMAX = 64u << 20; // largest image indexed through dealt records
// Positions above which the index is built by groups: 4 bytes a position instead of 6
// for the dealt records (ladenie.rejstrikskupiny sets it for tests).
constexpr uint32_t SKUPINY_OD = 8u << 20;
// Positions above which the index by groups holds only the even positions, filed by their
// 4 bytes: 2 bytes of entries per old byte instead of 4 (ladenie.rejstrikparne sets it).
// A place p of a 5-byte sequence is then found at the entry of p (p even) or of p + 1.
constexpr uint32_t PARNE_OD = 16u << 20;
constexpr uint32_t NIKDE = 0xFFFFFFFF; // no position
constexpr int KLUC = 5;                // bytes of an indexed sequence
constexpr int PASMAX = 16;             // parts of the work on the image side by side, at most

// The old file's image.
struct Obraz {
    uint8_t *data = nullptr; // the old file's bytes, with room for 8 more past len
    uint32_t len = 0;        // bytes in data
    size_t kap = 0;          // bytes allocated for data
    int mam = 0;             // 1 while the current old file is in data: its windows are views
};
extern Obraz obraz;

int pasy_najviac(); // parts the processors allow: ladenie.rejstrikpasy, or up to PASMAX
bool obraz_miesto(uint32_t len); // room for len bytes in the image (grow-only); false: none
bool rejstrik_stavaj();          // the index of obraz.data[0 .. obraz.len); false: no memory
// The index's entries lie in a temporary file the system's cache cannot hold: a look-up
// may wait for a read from disk, so the search asks it as little as it can
// (ladenie.rejstrikdaleko sets it for tests).
bool rejstrik_daleko();
// The index is shared with branches (vetvy.h) while true: its large buckets are walked and
// not sorted, since a write of it would give a process a copy of every page it writes.
extern bool rejstrik_zdielany;
void rejstrik_uvolni(); // the image and the index, at the end of the run

// A look-up in progress: rejstrik_najdi starts it, rejstrik_dalej goes on with it. Each
// caller keeps its own, so look-ups side by side do not meet. An index of every position
// walks one stream of entries; an index of the even positions by their 4 bytes walks two
// side by side, the places at an entry and those one byte before it.
struct Prud {
    uint64_t kk = 0;      // the key of its bucket: the sequence, or 4 bytes of it
    uint32_t d = 0;       // a place of the sequence lies d bytes before its entry's position
    uint32_t s = 0;       // the last entry given
    uint32_t en = 0;      // the end of the entries it may go on to
    uint32_t hi = 0;      // the upper bound of the entries' positions
    uint32_t znak = 0;    // the bits of maska an entry of a place carries
    uint32_t maska = 0;   // the bits of an entry above its position that znak tells
    uint32_t b = 0;       // its bucket
    uint32_t p = NIKDE;   // the place it gives now, or NIKDE
    bool krokom = false;  // the bucket is walked (not sorted)
    bool isty = false;    // every entry of a sorted stretch is a place (no look at the image)
    uint32_t kos = NIKDE; // the large bucket walked (NIKDE: a small one)
    uint32_t preskok = 0; // entries of other sequences walked over so far
    // The stretch of the latest sorted look-up: a sequence is looked up several times in
    // a row (is it anywhere, forward, backward), and its stretch is found once.
    uint64_t bk = 0;
    uint32_t ba = 0, bz = 0;
    uint32_t bstavba = 0; // the build of the index the stretch belongs to; 0: none
};
struct Hladanie {
    uint64_t k = 0; // the sequence
    int prudy = 0;  // streams in use
    Prud pr[2];
};
// The first position p in [lo, hi] whose 5 bytes are the sequence k, or NIKDE.
uint32_t rejstrik_najdi(Hladanie &h, uint64_t k, uint32_t lo, uint32_t hi);
// The next position of the same look-up (k, up to hi) after the one it gave, or NIKDE.
uint32_t rejstrik_dalej(Hladanie &h);
// Whether the sequence k is anywhere in the image: 1 or 0, and -1 when only the look-up
// above can tell (a large bucket not yet in sorted order). It changes nothing, so parts
// side by side may ask it.
int rejstrik_je(uint64_t k);
// The entries a look-up of the sequence k may walk: those of its bucket (other sequences
// share it), or of the buckets of both its halves in an index of the even positions; at
// least its count of places. One or two looks at memory.
uint32_t rejstrik_odhad(uint64_t k);

// The presence filter beside the index: one 64-bit word for about eight positions, two
// bits of it set for each sequence of the image. Its read path is inline: new data that
// is not in the old file asks it once for every position.
struct Sito {
    uint64_t *slova = nullptr; // 2^bity words
    int bity = 0;              // at least the partitions' bits, so that each has its words
};
extern Sito sito;
inline uint32_t rejstrik_hash(uint64_t k) { // the hash of a sequence, for buckets and filter
    return uint32_t((k * 0x9E3779B97F4A7C15ull) >> 32);
}
// The filter's word for hash h is picked by its top bits, so that the words of a
// partition of the index lie together; its two bits, by a second mix of all of them.
inline uint64_t *sito_slovo(uint32_t h) {
    return sito.slova + (uint64_t(h) >> (32 - sito.bity)); // 0 bits: one word
}
inline uint64_t sito_bity(uint32_t h) {
    uint32_t g = h * 0x2545F491u;
    return uint64_t(1) << (g >> 26) | uint64_t(1) << ((g >> 20) & 63);
}
// False when the sequence of hash h is nowhere in the image; true when it may be
// somewhere: rejstrik_najdi tells.
inline bool rejstrik_mozno_h(uint32_t h) {
    uint64_t b = sito_bity(h);
    return (*sito_slovo(h) & b) == b;
}
inline bool rejstrik_mozno(uint64_t k) {
    return rejstrik_mozno_h(rejstrik_hash(k));
}
// Asks the memory for what rejstrik_mozno_h(h) reads.
inline void rejstrik_sito_priprav(uint32_t h) {
    __builtin_prefetch(sito_slovo(h));
}
// Asks the memory for what a later look-up of k reads: its bucket (step 1), then,
// once that has come, its first entries (step 2).
void rejstrik_priprav(uint64_t k, int krok);

// The 5 bytes at p as one number (the sequence looked up).
inline uint64_t kluc(const uint8_t *p) {
    return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24 |
           uint64_t(p[4]) << 32;
}
