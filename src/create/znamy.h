// What is known of the sequences of the current buffer of the new file (znamy.cpp):
// which of them are nowhere in the old file. The search asks it of the same positions
// again and again, in window after window; in new data that is not in the old file each
// sequence is then looked up once, not once per window it is tried in. Only the fast
// path's search (rychly.cpp) and its jumps (skok.cpp) include it.
#pragma once

#include <cstdint>

#include "run/run.h"

// znamy_stav[pos] is zn.generacia * 2, plus 1 when the 5 bytes at bf1[pos] are nowhere in
// the old file. Every buffer of the new file (and every old file) starts a new generation.
// (The array lies apart from the struct, so that it takes no room in the program's file.)
extern uint32_t znamy_stav[65536];
struct Znamy {
    uint32_t generacia = 0;
    int32_t genpt = -1;   // the new-file position of the buffer of the generation (-1: none)
    uint32_t chybaju = 0; // sequences found absent one after the other
};
extern Znamy zn;

void znamy_teraz(); // a new buffer (or file): nothing of it is known yet, unless it is known
// Looks up the sequence at bf1[pos] and, within new data that is not in the old file,
// the ones after it.
void znamy_zisti(uint16_t pos);
void znamy_reset(); // a fresh run

inline bool znamy_je(uint32_t p) {
    return znamy_stav[p] >> 1 == zn.generacia;
}
// True when the 5 bytes at bf1[pos] are known to be nowhere in the old file, without a
// look-up.
inline bool znamy_nikde_uz(uint16_t pos) {
    return zn.genpt == pol.newpt && znamy_stav[pos] == (zn.generacia << 1 | 1);
}
// True when the 5 bytes at bf1[pos] (pos + 5 <= kod.sz1) are nowhere in the old file. The
// search asks this of the same positions many times over: the answer known is quick.
inline bool znamy_nikde(uint16_t pos) {
    if (zn.genpt != pol.newpt || !znamy_je(pos)) znamy_zisti(pos);
    return znamy_stav[pos] & 1;
}
