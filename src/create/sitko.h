// The presence filter of each window of the old file's image (sitko.cpp): built once per
// old file, beside the index, it answers in the caches whether a 5-byte sequence may lie
// in a window, and in which of the window's 64 stretches (useky). The forward search
// scans only the stretches that may hold the sequence, and a jump of the search cycle
// tries the next windows one by one before it asks the whole file's index.
//
// Each window w (the fixed stretch of VELBUF bytes at w * VELBUF) has a cache line of
// eight 64-bit words for every 128 of its positions, filled from the sequences at its
// positions 0 .. its length - 5. A sequence picks one line by its hash, and in it:
//   a presence word: one of the line's first three, two bits of it set (about 1.5 bits
//                    per position);
//   three stretch masks: three of the line's other five, each with the bit of every
//                    stretch the sequence lies in (about 2.5 bits per position); the AND
//                    of the three is the stretches it may lie in.
// Together 0.5 bytes per byte of old file, and one cache line read per look-up. Neither
// part ever says no for a sequence that is there: a yes is checked by the scan.
#pragma once

#include <cstdint>

// The memory promised for the run: 4 bytes per byte of its longest old file so far
// (the current one included once its filter is asked for), plus 64 MiB.
int64_t sitko_sluba();
bool sitko_stavaj();  // the filter of obraz's windows of VELBUF bytes; false: no memory
void sitko_zabudni(); // the image holds another file (or none): no filter
void sitko_uvolni();  // the end of the run: its memory goes back
// The filter of the image's current file is built; the windows it covers (0: none).
bool sitko_mam();
int32_t sitko_okien();
uint32_t sitko_riadkov(); // the cache lines of a window's filter (0: none built)
// The filter's window that the window at `oldpt2` of `sz2` bytes is, or -1 (no filter,
// or not one of the fixed stretches).
int32_t sitko_okno(int32_t oldpt2, uint32_t sz2);

// The mix of a sequence the filter is read with.
inline uint64_t sitko_mix(uint64_t k) {
    k ^= k >> 29;
    k *= 0xBF58476D1CE4E5B9ull;
    return k ^ (k >> 32);
}
// False when the sequence of mix x is at no position of window w (w < sitko_okien()).
bool sitko_mozno(int32_t w, uint64_t x);
void sitko_priprav(int32_t w, uint64_t x); // asks the memory for what the two below read
// Asks the memory for window w's filter of the next few positions of the new buffer after
// pos: the encoder mostly asks position after position.
void sitko_dopredu(int32_t w, uint16_t pos);
// The first position p in [od, last] of window w (which starts at `okno`) where the 5
// bytes `k` lie, scanning only the stretches that may hold them, or -1. A scan that has
// passed `rozpocet` bytes stops where the stretches still to go hold more than `zvysne`
// bytes: -1 and *zvysok is the start of the first stretch not scanned (the answer lies
// in [*zvysok, last] if anywhere); otherwise *zvysok is last + 1.
int32_t sitko_vpred(int32_t w, uint64_t x, const uint8_t *okno, int32_t od, int32_t last,
                    const uint8_t *k, int64_t rozpocet, int64_t zvysne, int32_t *zvysok);

// The next window of the search cycle, asked for from memory while the current one is
// searched: on rewritten text the cycle moves on after a few dozen searches, and nothing
// of a window stays in the caches from one sweep of the old file to the next. The window
// at `oldpt2` of `sz2` bytes has been loaded: from now on the one after it (wrapping to
// the first) is asked for, a few cache lines of its bytes and its filter at each search,
// while the recent visits that went on to the next window made many searches each.
void sitko_nasleduj(int32_t oldpt2, uint32_t sz2);
void sitko_pripravuj(); // a search in the current window: a few lines more of the next
// Window w's bytes and filter have been asked for whole: it is the next window and they
// have all been asked for, or it is the current one and they had been before it was
// loaded. A scan of it then mostly finds them in the caches.
bool sitko_v_cache(int32_t w);
