/*
 * Tries each start in turn for the five bytes; an empty range gives -1.
 */
#include "create/hladaj.h"

int32_t hladaj5_prosto(const uint8_t *w, int32_t s, int32_t last, const uint8_t *k) {
    for (; s <= last; s++)
        if (w[s] == k[0] && w[s + 1] == k[1] && w[s + 2] == k[2] && w[s + 3] == k[3] &&
            w[s + 4] == k[4])
            return s;
    return -1;
}
