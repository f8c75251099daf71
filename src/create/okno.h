// The index of the current window's 5-byte sequences (okno.cpp): the forward and the
// backward search inside one window, answered in the caches. The index of the whole
// image finds where a sequence is anywhere, and in which window a search cycle stops;
// in a window that is searched often, a sequence that is in tens of thousands of places
// of the old file costs a look-up of its few places in this window instead.
#pragma once

#include <cstdint>

constexpr uint32_t OKNO_NIKDE = 0xFFFFFFFF; // no position
// Searches in one window before its own index is built (ladenie.oknood sets it for tests).
constexpr int64_t OKNO_OD = 1024;

// Builds the index of the n - 4 sequences of w[0 .. n) (n <= 65536); false: too short.
bool okno_stavaj(const uint8_t *w, uint32_t n);
void okno_zabudni(); // the window changed: no index

// A look-up in the window's index: okno_najdi starts it, okno_dalej goes on with it.
struct OknoHladanie {
    uint64_t k = 0;
    uint32_t s = 0, en = 0, hi = 0, znak = 0;
};
// The first position p in [lo, hi] of the window whose 5 bytes are k, or OKNO_NIKDE.
uint32_t okno_najdi(OknoHladanie &h, uint64_t k, uint32_t lo, uint32_t hi);
uint32_t okno_dalej(OknoHladanie &h); // the next one after it, up to hi, or OKNO_NIKDE

// Beside it, for the backward search, the places of the window's runs of `dlzka` bytes
// (VELVRA + 1, up to OKNO_DLHE_MAX): a backward match is one of them.
constexpr uint32_t OKNO_DLHE_MAX = 64;
bool okno_stavaj_dlhe(uint32_t dlzka); // false: no index, or dlzka too long
// The first p in [0, hi] where the window's dlzka bytes are those at b, or OKNO_NIKDE.
uint32_t okno_dlhe_najdi(const uint8_t *b, uint32_t hi);
