// Mode C: walk the NEW tree and write one entry per file to the difference file.
//
//   createdif.cpp  the driver and the walk (createdif, prehladaj)
//   spracuj.cpp    one file of the NEW tree: one entry (spracuj)
//   kodovac.cpp    the block encoder and the match search, the literal transcription
//                  (spracbf1, kopiruj, najdivbf2)
//   vyber.h        the choice between the literal and the fast search, window move and jump
//   pravidla.h     the encoder's rules: the minimum lengths and the end margin
//   rychly.h       the fast path (rychly.cpp, rejstrik*.cpp)
//   difout.cpp     the buffered writer of the difference file (dif_put, dif_flush, dif_vrat)
#pragma once

#include <cstdint>

#include "diffile/format.h"
#include "diffile/prenes.h"
#include "dos/dos.h"

// ---- Encoder state, kept across the buffers of one new file -------------------------
struct Kodovac {
    uint8_t *bf2 = nullptr;    // the old-file window: sz2 bytes (bf2buf, or a view of the image)
    uint8_t *bf2buf = nullptr; // the window's own buffer of VELBUF bytes, read from disk
    uint16_t sz1 = 0;          // bytes of the new file in bf1
    uint16_t sz2 = 0;          // bytes of the old file in bf2; 0: no window loaded
    int32_t oldpt2 = 0;        // old-file position of bf2[0]
    uint16_t ofs2 = 0;         // position in bf2 just behind the last old-data copy
    uint16_t ofs2n = 0;        // position in bf2 of the match just found
    int32_t oldpt = 0;         // old-file position just behind the last old-data copy
    int32_t stoppt = 0;        // window position at which the current search cycle began
    int64_t starylen = 0;      // length of the old file, read once when it is opened
    // Window moves since stoppt was set. A cycle over an old file that reads back the way
    // it was measured makes fewer moves than the file has windows; the count ends a cycle
    // that a failed or short read would otherwise keep going for ever.
    int32_t presuny = 0;
    int starychyba = 0; // 1 once a read of the old file's window has failed (this entry)
};
extern Kodovac kod;

// ---- The difference file being written -------------------------------------------
constexpr uint32_t DIFBUF = 65536;
struct DifVystup {
    int dif = -1;         // its handle
    int64_t difpos = 0;   // bytes written to it so far (buffered ones included)
    int difchyba = 0;     // 1 once a write (or seek, or cut) of it has failed; sticky
    uint32_t difplny = 0; // difbuf[0 .. difplny) is not written out yet
    // A branch's records go to memory instead: pamat[0 .. pamatplne) of pamatkap bytes
    // (a branch never writes the difference file); nullptr: to the handle.
    uint8_t *pamat = nullptr;
    size_t pamatkap = 0, pamatplne = 0;
    uint8_t difbuf[DIFBUF]; // goes out when it is full
};
extern DifVystup vystup;
void dif_reset(); // no file, nothing written
void dif_flush();
void dif_put_cez(const void *data, uint32_t n);     // dif_put that fills the buffer
inline void dif_put(const void *data, uint32_t n) { // buffered write (every record word)
    if (n >= DIFBUF - vystup.difplny) return dif_put_cez(data, n);
    prenes(vystup.difbuf + vystup.difplny, static_cast<const uint8_t *>(data), n);
    vystup.difplny += n;
    vystup.difpos += n;
}
// Drops everything written from `pos` on (an entry that must be left out); the file
// is cut to its final length when it is closed.
void dif_vrat(int64_t pos);

// ---- The walk -----------------------------------------------------------------------
// The directory of the level being walked, held: spracuj opens the file it is given by
// its last name through it, so that nothing put in the place of a directory of its path
// meanwhile can lead the open elsewhere. -1 outside the walk (the file is opened by path).
// The old file is opened through the chain of the OLD tree's directories of the last one,
// entered the same way.
struct Prechod {
    int adresar = -1;
    dos_chain stary;
};
extern Prechod prechod;

// ---- The run ------------------------------------------------------------------------
int16_t createdif();  // the driver: the whole of mode C; returns the run result
void create_reset();  // all of mode C's run-wide state back to that of a fresh process
void create_uvolni(); // the end of the run: mode C's buffers, images and index go back

// ---- The routines ------------------------------------------------------------------
void prehladaj(const char *path); // walks the directory `path` (ends in "\")
void spracuj(const char *path);   // one file of the NEW tree: one entry
void spracbf1();                  // encodes the sz1 bytes of bf1
void kopiruj(uint16_t len);       // one new-data record of bf1[ofs1 .. ofs1 + len)
uint16_t najdivbf2(uint16_t pos); // match search for bf1[pos..] in the window
// The full change log's lines of a new-data and of an old-data record at new-file
// position newpos.
void zapis_nove(uint32_t newpos, uint16_t len);
void zapis_stare(uint32_t newpos, int32_t shift, uint16_t n, int32_t from);
// Windows the old file is cut into; a search cycle tries each of them at most once.
int32_t pocetokien();
