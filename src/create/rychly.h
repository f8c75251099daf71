// The fast path of mode C: the same difference file as the literal encoder of
// kodovac.cpp, at a cost close to linear in the sizes of the two files.
//
//   rejstrik.h, rejstrik*.cpp  the image of the old file and the index of its 5-byte
//                              sequences
//   rychly.cpp                 the images of one entry, the match search over them
//   znamy.h, znamy.cpp         what is known of the sequences of the new buffer
//   skok.cpp                   the jumps of the search cycle
//   okno.h, okno.cpp           the index of one window
//   riedky.h, riedky.cpp       the sparse index of every window, for the backward search
//   sitko.h, sitko.cpp         the presence filter of each window
//
// The old file is read once into the image; its windows are then views of the image
// (they are the fixed stretches 0, VELBUF, 2 * VELBUF, ... of it). The search starts
// as the literal scan of the window; when that has cost more than building the index
// would, the index is built and answers the forward and backward searches and the
// jumps over windows that cannot match. Files above OBRAZMAX, or an image or index that
// cannot be allocated, take the literal path with the windows read from disk.
//
// Words the fast path coined (Slovak), for a reader who reads none:
//   obraz       image: the old (or new) file's bytes held whole in memory
//   okno        window: the stretch of the old file the encoder searches (bf2)
//   rejstrik    the index of the old file's 5-byte sequences
//   kluc        key: the 5 bytes at a position, as one number
//   kos         bucket of the index: the entries whose keys share a hash's top bits
//   zaznam      an entry of the index, or a record dealt into a partition
//   cast        partition: the buckets of a range of hashes, built together in cache
//   sito        sieve: the presence filter, two bits per sequence; "nowhere" at one look
//   sitko       small sieve: the presence filter of one window, and of its 64 stretches
//   usek        stretch: a 64th of a window, the unit the window's filter places a sequence in
//   pas, pasy   part(s): the stretches of work done side by side by the processors
//   vlna        wave: the partitions filled side by side at once
//   znamy       known: what is already known of the sequences of the current buffer
//   generacia   generation: a stamp that makes every entry of znamy stale at once
//   nikde       nowhere: a sequence that is in no place of the old file
//   rozpocet    budget: what the scan may cost before the index is built
//   prace       work: the cost of the scan so far
//   skok        jump: a move of the search cycle over windows that cannot match
//   cyklus      cycle: the search cycle of the block encoder over the windows
//   davka       batch: sequences looked up together
//   priamo      straight: an index filled from the hashes without partitions
//   riedky      sparse: the index of every S-th position of each window (riedky.h)
//   vsade       everywhere: the filter of the runs of every window at once (riedky.cpp)
//   peciatka    stamp: marks what is known of the current buffer in the current window
#pragma once

#include <cstdint>

#include "create/rejstrik.h"

// ---- The images of one entry, for the entry writer (rychly.cpp) ----------------------
// The checksum of the old (new) file of len bytes: from its image when it can be read
// whole, else by fcrc32 through bf1. crc_readerr as fcrc32 leaves it.
uint32_t crcstary(int handle, int64_t len);
uint32_t crcnovy(int handle, int64_t len);
// The next up to n bytes of the new file: from its image, or read from the handle.
int32_t citajnovy(int handle, uint8_t *buf, uint16_t n);
// The same at new-file position pos, leaving the handle's position alone (for a branch).
int32_t citajnovy_na(int handle, uint8_t *buf, uint16_t n, int64_t pos);
void rychly_koniec(); // the entry is done: its images are not used again
void rychly_reset();  // a fresh run: nothing held
void rychly_uvolni(); // the end of the run: the images, the index and the work buffers go back

// ---- The encoder's steps over the image, for vyber.h -----------------------------------
void rychly_okno(int32_t pos);                    // citajbf2 over the image
uint16_t rychly_zmeraj(uint16_t pos, uint16_t p); // the match measure, 8 bytes a step
uint16_t rychly_hladaj(uint16_t pos);             // the forward and backward search
// The window a move from oldpt2 to next ends in; *presunov: the literal moves it stands for.
int32_t rychly_skok(int32_t next, int32_t *presunov);
void rychly_cykly(); // the search cycles ahead that only give new data, at once
