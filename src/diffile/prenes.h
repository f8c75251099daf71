// Moves the bytes of a record, mostly a few: 4 to 16 move as two words that may overlap,
// the rest by memcpy.
#pragma once

#include <cstdint>
#include <cstring>

inline void prenes(uint8_t *to, const uint8_t *from, uint32_t n) {
    if (n >= 8 && n <= 16) {
        uint64_t a, b;
        memcpy(&a, from, 8);
        memcpy(&b, from + n - 8, 8);
        memcpy(to, &a, 8);
        memcpy(to + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t a, b;
        memcpy(&a, from, 4);
        memcpy(&b, from + n - 4, 4);
        memcpy(to, &a, 4);
        memcpy(to + n - 4, &b, 4);
    } else {
        memcpy(to, from, n);
    }
}
