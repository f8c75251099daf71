// Mode C: walk the NEW tree and write one entry per file to the difference file.
#pragma once

#include <cstdint>

// ---- Encoder state, kept across the buffers of one new file -------------------------
extern uint8_t *bf2;    // the old-file window, VELBUF bytes
extern uint16_t sz1;    // bytes of the new file in bf1
extern uint16_t sz2;    // bytes of the old file in bf2; 0: no window loaded
extern int32_t oldpt2;  // old-file position of bf2[0]
extern uint16_t ofs2;   // position in bf2 just behind the last old-data copy
extern uint16_t ofs2n;  // position in bf2 of the match just found
extern int32_t oldpt;   // old-file position just behind the last old-data copy
extern int32_t stoppt;  // window position at which the current search cycle began
extern int64_t starylen; // length of the old file, read once when it is opened

// ---- The difference file being written -------------------------------------------
extern int dif;          // its handle
extern int64_t difpos;   // bytes written to it so far (buffered ones included)
extern int difchyba;     // 1 once a write to it has failed
void dif_put(const void *data, uint32_t n); // buffered write
void dif_flush();

// ---- The routines ------------------------------------------------------------------
void prehladaj(const char *path); // walks the directory `path` (ends in "\")
void spracuj(const char *path);   // one file of the NEW tree: one entry
void spracbf1();                  // encodes the sz1 bytes of bf1
void kopiruj(uint16_t len);       // one new-data record of bf1[ofs1 .. ofs1 + len)
uint16_t najdivbf2(uint16_t pos); // match search for bf1[pos..] in the window
