// The sparse index of the windows, for the backward search: a backward match is longer
// than VELVRA, so it is a run of dlzka = VELVRA + 1 bytes of the window, and every such
// run holds a position of the window that is a multiple of a stride S, with K bytes
// after it inside the run (S + K <= dlzka + 1). Each window indexes only those
// positions, under a hash of their K bytes; a look-up asks for the S sequences of K
// bytes at b, b + 1, ..., b + S - 1, and each place found there is a candidate run.
// A sequence in thousands of places of the window is then met at a few of its
// places, and only where its K bytes agree.
//
// The index is built with the image's index, once per old file, for every window of
// the image (the fixed stretches 0, VELBUF, 2 * VELBUF, ...).
#pragma once

#include <cstdint>

// The shortest run indexed (ladenie.riedkyod sets it for tests): shorter runs leave
// too short a stride or too short a sequence.
constexpr uint32_t RIEDKY_OD = 15;

// Builds the index of the windows of velbuf bytes of data[0 .. len) for runs of dlzka
// bytes; false: no index (a run too short or too long, or no memory).
bool riedky_stavaj(const uint8_t *data, uint32_t len, uint32_t velbuf, uint32_t dlzka);
// The first p in [0, pod] where the dlzka bytes of window w at p are those at buf[pos],
// or NIKDE. Precondition: p + dlzka fits the window for every p <= pod; buf has n bytes,
// n <= 65536, and pos + dlzka <= n.
uint32_t riedky_najdi(uint32_t w, const uint8_t *buf, uint32_t n, uint32_t pos, uint32_t pod);
// The filter of the runs of every window, now rather than at the search that would build
// it (before the branches start, which would each build their own).
void riedky_vsade_hned();
void riedky_vsade_nikdy(); // ... or never, for this old file (a branch, where it is large)
void riedky_zabudni();     // buf holds other bytes: what the look-ups found of it is forgotten
void riedky_uvolni();      // the end of the run: its memory goes back
