// The file checksum stored in every FileInfo.
//
// A 32-bit register, feedback 0x77073096, start 0xFFFFFFFF, no reflection and no final
// inversion: for each byte the register is shifted left eight times (XOR the feedback
// when bit 31 falls out), then the byte is XORed into bits 0-7. Not CRC-32.
#pragma once

#include <cstdint>

constexpr uint32_t CRC_POLY = 0x77073096;
constexpr uint32_t CRC_START = 0xFFFFFFFF;

// The register after `count` bytes of `block` (table-driven, eight bytes at a time).
uint32_t blkcrc32(const uint8_t *block, uint32_t count, uint32_t crc);
// The same, one bit at a time: the reference the fast form is checked against.
uint32_t blkcrc32_bitwise(const uint8_t *block, uint32_t count, uint32_t crc);
// The register after a block A and then a block B of len_b bytes, from the register after
// A and the register after B alone fed from 0: pieces of one block summed apart, joined.
uint32_t crc_spoj(uint32_t crc_a, uint32_t crc_b, uint64_t len_b);
// The checksum (from CRC_START) of len bytes held in memory; a large block is summed in
// parts side by side and the parts joined.
uint32_t crc_pamat(const uint8_t *block, int64_t len);

// The checksum of a whole open file from its first byte, read through `buffer` in
// chunks of `size` bytes. The file is left where the last read ended. A failed read
// ends the sum; `crc_readerr` is then 1 (else 0), so a caller can refuse the partial
// value.
uint32_t fcrc32(int handle, uint8_t *buffer, uint32_t size);
extern int crc_readerr;

// Reads a whole file of len bytes into buf (room for len + 1) from its first byte and
// returns the checksum of those bytes. Each piece is summed as soon as it is read, while
// it is still in the cache. *stav: 1 when len bytes and then the end of the file came;
// 0 when the file is shorter or longer than len (it changed since its length was
// taken); -1 when a read failed (crc_readerr is then 1).
uint32_t fcrc32_cely(int handle, uint8_t *buf, int64_t len, int *stav);
// The same, a large file read and summed by parts side by side, each at its own place
// (dos_readat): the handle's position is left as it was. A checksum only when *stav is 1.
uint32_t fcrc32_sucasne(int handle, uint8_t *buf, int64_t len, int *stav);
// The checksum of a file of len bytes read the same way, through pieces of the parts' own
// (its bytes are not kept): true when len bytes and then the end of the file came; false
// when it changed, a read failed or no memory was had for the pieces, which the caller
// then tells by summing it as fcrc32 does. crc_readerr is left alone.
bool fcrc32_kusmi(int handle, int64_t len, uint32_t *crc);
