// Processors without carry-less multiplication use the table form alone.
#include "diffile/crc_fold.h"

bool crc_fold_available() {
    return false;
}

uint32_t crc_fold(const uint8_t *, uint32_t, uint32_t crc) {
    return crc;
}
