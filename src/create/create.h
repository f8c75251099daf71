// Mode C: walk the NEW tree and write one entry per file to the difference file.
//
//   createdif.cpp  the driver and the walk (createdif, prehladaj)
//   spracuj.cpp    one file of the NEW tree: one entry (spracuj)
//   kodovac.cpp    the block encoder and the match search (spracbf1, kopiruj, najdivbf2)
//   difout.cpp     the buffered writer of the difference file (dif_put, dif_flush, dif_vrat)
#pragma once

#include <cstdint>

#include "diffile/format.h"

#include "create/rychly.h" // the fast path, and `doslovne` that selects the encoder

// ---- Encoder state, kept across the buffers of one new file -------------------------
extern uint8_t *bf2;     // the old-file window, VELBUF bytes
extern uint16_t sz1;     // bytes of the new file in bf1
extern uint16_t sz2;     // bytes of the old file in bf2; 0: no window loaded
extern int32_t oldpt2;   // old-file position of bf2[0]
extern uint16_t ofs2;    // position in bf2 just behind the last old-data copy
extern uint16_t ofs2n;   // position in bf2 of the match just found
extern int32_t oldpt;    // old-file position just behind the last old-data copy
extern int32_t stoppt;   // window position at which the current search cycle began
extern int64_t starylen; // length of the old file, read once when it is opened
// Window moves since stoppt was set. A cycle over an old file that reads back the way
// it was measured makes fewer moves than the file has windows; the count ends a cycle
// that a failed or short read would otherwise keep going for ever.
extern int32_t presuny;
extern int starychyba; // 1 once a read of the old file's window has failed (this entry)

// ---- The difference file being written -------------------------------------------
extern int dif;        // its handle
extern int64_t difpos; // bytes written to it so far (buffered ones included)
extern int difchyba;   // 1 once a write (or seek, or cut) of it has failed; sticky
void dif_flush();
// The buffer: difbuf[0 .. difplny) is not written out yet; it goes out when it is full.
constexpr uint32_t DIFBUF = 65536;
extern uint8_t difbuf[DIFBUF];
extern uint32_t difplny;
void dif_put_cez(const void *data, uint32_t n);     // dif_put that fills the buffer
inline void dif_put(const void *data, uint32_t n) { // buffered write (every record word)
    if (n >= DIFBUF - difplny) return dif_put_cez(data, n);
    prenes(difbuf + difplny, static_cast<const uint8_t *>(data), n);
    difplny += n;
    difpos += n;
}
// Drops everything written from `pos` on (an entry that must be left out); the file
// is cut to its final length when it is closed.
void dif_vrat(int64_t pos);

// ---- The routines ------------------------------------------------------------------
void prehladaj(const char *path); // walks the directory `path` (ends in "\")
void spracuj(const char *path);   // one file of the NEW tree: one entry
void spracbf1();                  // encodes the sz1 bytes of bf1
void kopiruj(uint16_t len);       // one new-data record of bf1[ofs1 .. ofs1 + len)
uint16_t najdivbf2(uint16_t pos); // match search for bf1[pos..] in the window
// Loads the window: seeks the old file to `pos` and reads up to VELBUF bytes into bf2
// (oldpt2 = pos, ofs2 = 0). A failed seek or read gives an empty window and sets
// starychyba: records only ever refer to bytes really read.
void citajbf2(int32_t pos);
