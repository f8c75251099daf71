// What the fast path's search (rychly.cpp) tells its jumps (skok.cpp). Only those two
// files include it.
#pragma once

#include <cstdint>

bool rychly_mamindex();                // the index of the current old file is built
bool rychly_nikde(uint16_t pos);       // the 5 bytes at bf1[pos] are nowhere in the old file
bool rychly_nikde_znamy(uint16_t pos); // the same, when already known, without a look-up
// rejstrik_najdi with the look-up of the encoder's searches.
uint32_t rychly_najdi(uint64_t k, uint32_t lo, uint32_t hi);
// Whether a window's stretches of `bajtov` bytes still to go are scanned for the sequence
// k rather than asked of the index.
bool rychly_husty(uint64_t k, int32_t bajtov);
