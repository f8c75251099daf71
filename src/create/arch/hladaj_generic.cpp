// Processors without the 16-byte comparisons scan a byte at a time.
#include "create/hladaj.h"

int32_t hladaj5(const uint8_t *w, int32_t s, int32_t last, const uint8_t *k) {
    return hladaj5_prosto(w, s, last, k);
}
