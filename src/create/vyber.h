// The one place that knows both encoders. While the current old file is held whole in
// its image (obraz.mam, see rychly.h), a window is a view of the image and the fast path
// answers the forward and backward searches and moves the search cycle by jumps; else
// the window is read from disk and searched the literal way (kodovac.cpp). Either way the
// encoder takes the same steps and writes the same records.
#pragma once

#include <cstdint>

#include "create/rychly.h"

// The literal forms (kodovac.cpp).
void citajbf2_disk(int32_t pos);
uint16_t zmeraj_doslovne(uint16_t pos, uint16_t p);
uint16_t hladaj_doslovne(uint16_t pos);

// Loads the window at old-file position `pos` (oldpt2 = pos, ofs2 = 0, sz2 its bytes).
inline void citajbf2(int32_t pos) {
    if (obraz.mam)
        rychly_okno(pos);
    else
        citajbf2_disk(pos);
}

// The length of the match of bf1[pos..] at bf2[p], whose first bytes agree.
inline uint16_t zmeraj(uint16_t pos, uint16_t p) {
    return obraz.mam ? rychly_zmeraj(pos, p) : zmeraj_doslovne(pos, p);
}

// The forward and then the backward search for bf1[pos..] (at least 5 bytes left there),
// after the continuation found nothing: the length found (ofs2n set), or 0.
inline uint16_t hladaj_v_okne(uint16_t pos) {
    return obraz.mam ? rychly_hladaj(pos) : hladaj_doslovne(pos);
}

// The window that a move of the search cycle to `next` ends in, with the moves of the
// literal encoder it stands for (1: the move itself).
inline int32_t presun_kam(int32_t next, int32_t *presunov) {
    *presunov = 1;
    return obraz.mam ? rychly_skok(next, presunov) : next;
}

// Before a scan: the search cycles ahead that can only give new data, made at once.
inline void cykly_naraz() {
    if (obraz.mam) rychly_cykly();
}
