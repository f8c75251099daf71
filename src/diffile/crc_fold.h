// The checksum by carry-less multiplication, where the processor has it.
//
// The register after a block is (r * x^(8n) + M(x)) mod P, P = x^32 + the feedback, M
// the block's bytes as a polynomial, first byte highest. Folding 64 bytes at a time
// keeps four 128-bit remainders congruent to that value; the table form finishes.
#pragma once

#include <cstdint>

// Whether crc_fold can run on this processor.
bool crc_fold_available();
// Feeds the first (count / 64) * 64 bytes of block into crc and returns the register;
// the caller feeds the rest. Only called when crc_fold_available().
uint32_t crc_fold(const uint8_t *block, uint32_t count, uint32_t crc);
// It takes the wider registers where the processor has them, unless ladenie.crc_siroko
// keeps it to the 128-bit form (so that tests reach both on one machine).
