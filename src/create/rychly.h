// The fast path of mode C: the same difference file as the literal encoder of
// kodovac.cpp, at a cost close to linear in the sizes of the two files.
//
//   rejstrik.cpp  the image of the old file and the index of its 5-byte sequences
//   rychly.cpp    the images of one entry, the match search over them and the jumps
//                 of the search cycle
//
// The old file is read once into the image; its windows are then views of the image
// (they are the fixed stretches 0, VELBUF, 2 * VELBUF, ... of it). The search starts
// as the literal scan of the window; when that has cost more than building the index
// would, the index is built and answers the forward and backward searches and the
// jumps over windows that cannot match. Files above OBRAZMAX, or an image or index that
// cannot be allocated, take the literal path with the windows read from disk.
#pragma once

#include <cstdint>

extern int doslovne; // 1: the literal encoder only (the reference of the tests); 0: fast
// Tests: the cost the scan may reach before the index is built, for every file (0: the
// index from the first search); -1: chosen from the old file's length.
extern int64_t rozpocetpevny;

// ---- The image of the old file and its index (rejstrik.cpp) ------------------------
constexpr uint32_t OBRAZMAX = 256u << 20;   // largest file held in an image
constexpr uint32_t REJSTRIKMAX = 64u << 20; // largest image an index is built for
constexpr uint32_t NIKDE = 0xFFFFFFFF;      // no position
constexpr int KLUC = 5;                     // bytes of an indexed sequence

extern uint8_t *obraz;    // the old file's bytes; room for obrazlen of them
extern uint32_t obrazlen; // bytes in obraz
extern int rejstrikbity;  // 2^bits buckets; 0: chosen from the length (tests force few)
// Parts the index is built in side by side; 0: from the length and the processors (tests
// force several on small files).
extern int rejstrikpasy;
// 1: an image small enough is indexed straight from its hashes (the default); 0: through
// the partitions, as a large one (tests compare the two).
extern int rejstrikpriamo;
constexpr int PASMAX = 8;        // parts of the work on the image side by side, at most
int pasy_najviac();              // parts the processors allow: rejstrikpasy, or up to PASMAX
bool obraz_miesto(uint32_t len); // room for len bytes in obraz (grow-only); false: none
bool rejstrik_stavaj();          // the index of obraz[0 .. obrazlen); false: no memory
// The first position p in [lo, hi] whose 5 bytes are the sequence k, or NIKDE.
uint32_t rejstrik_najdi(uint64_t k, uint32_t lo, uint32_t hi);
// The next position of the same look-up (k, up to hi) after the one it gave, or NIKDE.
uint32_t rejstrik_dalej();
// Whether the sequence k is anywhere in the image: 1 or 0, and -1 when only the look-up
// above can tell (a large bucket not yet in sorted order). It changes nothing, so parts
// side by side may ask it.
int rejstrik_je(uint64_t k);
// The presence filter beside the index: one 64-bit word for about eight positions, two
// bits of it set for each sequence of the image. Its read path is inline: new data that
// is not in the old file asks it once for every position.
extern uint64_t *sito; // 2^sitobity words
extern int sitobity;
inline uint32_t rejstrik_hash(uint64_t k) { // the hash of a sequence, for buckets and filter
    return uint32_t((k * 0x9E3779B97F4A7C15ull) >> 32);
}
// The filter's word for hash h is picked by its top bits, so that the words of a
// partition of the index lie together; its two bits, by a second mix of all of them.
inline uint64_t *sito_slovo(uint32_t h) {
    return sito + (uint64_t(h) >> (32 - sitobity)); // 0 bits: one word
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
void rejstrik_uvolni(); // the image and the index, at the end of the run

// The 5 bytes at p as one number (the sequence looked up).
inline uint64_t kluc(const uint8_t *p) {
    return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24 |
           uint64_t(p[4]) << 32;
}

// ---- The hooks of the entry writer and the encoder (rychly.cpp) --------------------
extern int mamobraz; // 1 while the current old file is in obraz: its windows are views
// The checksum of the old (new) file of len bytes: from its image when it can be read
// whole, else by fcrc32 through bf1. crc_readerr as fcrc32 leaves it.
uint32_t crcstary(int handle, int64_t len);
uint32_t crcnovy(int handle, int64_t len);
// The next up to n bytes of the new file: from its image, or read from the handle.
int32_t citajnovy(int handle, uint8_t *buf, uint16_t n);
void rychly_okno(int32_t pos);       // citajbf2 over the image
uint16_t rychly_najdi(uint16_t pos); // najdivbf2 over the image
int32_t rychly_skok(int32_t next);   // the window a move from oldpt2 to next ends in
void rychly_cykly();                 // the search cycles ahead that only give new data, at once
void rychly_koniec();                // the entry is done: its images are not used again
void rychly_uvolni();                // the end of the run: the work buffers go back
