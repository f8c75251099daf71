// Branches of the encoder (vetvy.cpp): copies of the program (dos_vetva) that encode
// stretches of the new file ahead, each from a guessed state, while the encoder goes on
// with its own stretch.
//
// At the start of a buffer of the new file, all the encoder carries on with is its window
// (oldpt2), ofs2 and oldpt (stoppt and the move count start anew with each buffer). So
// where the encoder, at a buffer's start, holds the state a branch held there, the
// branch's records from there on are the encoder's own: the encoder takes them (checking
// that they give the buffer's bytes) instead of making them again. A branch that has
// passed the start of the next branch's stretch stops where it holds the next one's
// state; the encoder then goes on with the next branch's records. On real files of code
// and binaries two encoders started in different states hold the same one within a few
// KiB; on text whose words are everywhere they may not for MiBs, and the branches are
// then given up. Where no branch holds the encoder's state, it goes on alone.
//
// Words (Slovak): vetva branch; diel a branch's stretch of the new file (not the
// window's usek); hranica the start of a buffer; stretnutie meeting (the same state at
// the same buffer's start); prevziat to take records over.
#pragma once

#include <cstdint>

// After a buffer: starts the branches for the rest of the entry when they may pay (an
// index is built, the rest is long, processors and memory to spare), or, with branches
// running, finds whether one of them holds the encoder's state at the next buffer.
void vetvy_po_buffri();
// Before a buffer at pol.newpt: true when a branch's records cover it.
bool vetvy_berie();
// The records of the branch for bf1's sz1 bytes at pol.newpt, checked against them and
// written; false when they do not give those bytes (the new file changed meanwhile).
bool vetvy_prevezmi();
// The memory the branches of the current entry may take (0: it gets none), which the
// fast path leaves them.
int64_t vetvy_pamat();
void vetvy_koniec(); // the entry is done (or left off): the branches end, their memory goes
void vetvy_reset();  // a fresh run
