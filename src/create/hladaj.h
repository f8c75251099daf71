// The scan of an old-file window for 5 given bytes: the search of the literal encoder,
// first byte by first byte, asks only where all five agree (a shorter agreement never
// makes a match of the forward or the backward search).
#pragma once

#include <cstdint>

// The first p in [s, last] where w[p .. p + 4] are the bytes k[0 .. 4], or -1. The
// bytes up to w[last + 4] are read.
int32_t hladaj5(const uint8_t *w, int32_t s, int32_t last, const uint8_t *k);
// The same, a byte at a time: what the fast form is checked against.
int32_t hladaj5_prosto(const uint8_t *w, int32_t s, int32_t last, const uint8_t *k);
