// Run-wide settings, paths, log and statistics, and the entry point of a run.
#pragma once

#include <cstdint>
#include <cstdio>

#include "diffile/format.h"
#include "dos/dos.h"

// ---- Settings, from the command line only ---------------------------------------
extern uint16_t VELBUF; // bytes of each work buffer and of each read (4096..65520)
extern uint16_t VELPRE; // misses that move the encoder to the next old-file window (5..16383)
extern uint16_t VELVRA; // a match behind the last copy must be longer than this (4..16383)
extern int full;        // 1: one log line per data record

// ---- Paths: at most 254 characters and a 0 ---------------------------------------
constexpr int PATHBUF = 255;
extern char sadr[PATHBUF]; // OLD root, normalised: drive, absolute, one trailing "\"
extern char nadr[PATHBUF]; // NEW root, normalised the same way
extern char difn[PATHBUF]; // difference file name, as typed
extern char logn[PATHBUF]; // log file name, as typed; empty: standard output

// A root joined to a relative path always fits here.
constexpr int FULLPATH = 2 * PATHBUF + 2;

extern FILE *pro;      // the log: the log file opened for appending, or stdout
extern int16_t errlvl; // run result: 0, the code of the last error, or -1 after the usage text

// ---- Statistics, zeroed and kept by the mode drivers (wide: no wrap on big trees) ----
extern long files;
extern int64_t bytesnew, bytesold, bytesdif;

// ---- State of the current file or entry, shared by both modes and the progress line
extern uint8_t *bf1;      // work buffer of VELBUF bytes
extern FileInfo sta, nov; // old and new FileInfo of the current entry
extern int stary;         // handle of the old file; -1 when there is none
extern int novy;          // handle of the new file
extern int32_t pozs;      // current position in the old file
extern int32_t newpt;     // mode C: new-file position of bf1[0]; mode U: bytes written
extern uint16_t ofs1;     // mode C: first byte of bf1 not yet encoded; mode U: 0

// ---- Reporting --------------------------------------------------------------------
// A finished message: to standard output and to the log, unchanged.
void hlas(const char *text);
// A message whose one "%s" is a path: composed once, the path printed through
// tlacitelne, then handed to hlas.
void hlas_cesta(const char *format, const char *path);
// A finished line for the log only.
void zapis(const char *text);
// Copies a path for printing: every control character (0-31, 127) becomes "?".
// Always terminates; cuts at cap - 1 bytes.
void tlacitelne(char *dst, int cap, const char *src);

// ---- The run ----------------------------------------------------------------------
// Everything `main` does; returns errlvl (the exit status is its low 8 bits).
// Puts every run-wide variable back to its initial value first, so tests and fuzz
// targets can run it many times in one process; releases the work buffers at the end.
int16_t kavlor(int argc, char **argv);
void napoveda(); // the usage text on standard output; errlvl = -1
// Normalises sadr or nadr in place. 0, or -1 when the drive is unknown, its current
// directory cannot be read or the result would not fit (the caller reports it).
int uprav(char *path);
// Elapsed seconds as the end line shows them: minutes truncated toward zero and the
// remaining seconds (-5 gives 0 and -5).
void spotreba(int64_t elapsed, int *min, int *sec);

// The progress line (called after every data record) and its wipe after each file. It
// is drawn again when the clock's quarter-second tick has changed; the reading and the
// comparison are inline.
extern dos_time tt;    // the clock reading of the latest call
extern uint8_t oldsec; // tick of the latest drawing; 255 matches none, so the first call draws
void teplomer_kresli(uint8_t tick);
inline void teplomer() {
    dos_gettick(&tt);
    uint8_t tick = uint8_t(tt.second * 4 + tt.hund / 32);
    if (tick != oldsec) teplomer_kresli(tick);
}
void teplomer_zmaz();
// The 51 characters of the line for the given inputs, into line[51]; a pure function
// so the drawing can be checked without a clock or a terminal.
void teplomer_riadok(char line[51], int64_t done, int64_t total, int has_old, int64_t oldpos,
                     int64_t oldsize);

// Mode drivers: each returns the run result.
int16_t createdif();
int16_t updatedif();
