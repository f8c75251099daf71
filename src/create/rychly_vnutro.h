// What the fast path's search (rychly.cpp) tells its jumps (skok.cpp) and what is known
// of the new buffer (znamy.cpp). Only those files include it.
#pragma once

#include <cstdint>

bool rychly_mamindex(); // the index of the current old file is built
// rejstrik_najdi with the look-up of the encoder's searches.
uint32_t rychly_najdi(uint64_t k, uint32_t lo, uint32_t hi);
// Whether a window's stretches of `bajtov` bytes still to go are scanned for the sequence
// k rather than asked of the index.
bool rychly_husty(uint64_t k, int32_t bajtov);
