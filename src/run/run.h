// Run-wide settings, paths, log, statistics and the current entry; the run around a mode.
#pragma once

#include <cstdint>
#include <cstdio>

#include "diffile/format.h"
#include "dos/dos.h"

// Each group of run-wide state below is a struct with one variable. Its initial values
// are the member initialisers, so `x = {}` is the group's reset; run_reset does them all.

// ---- Settings, from the command line only ---------------------------------------
struct Nastavenia {
    uint16_t VELBUF = 49152; // bytes of each work buffer and of each read (4096..65520)
    uint16_t VELPRE = 10;    // misses that move the encoder to the next old-file window (5..16383)
    uint16_t VELVRA = 30;    // a match behind the last copy must be longer than this (4..16383)
    int full = 0;            // 1: one log line per data record
};
extern Nastavenia nast;

// ---- Paths: at most 254 characters and a 0 ---------------------------------------
constexpr int PATHBUF = 255;
struct Mena {
    char sadr[PATHBUF] = "";           // OLD root, normalised: drive, absolute, one trailing "\"
    char nadr[PATHBUF] = "";           // NEW root, normalised the same way
    char difn[PATHBUF] = "";           // difference file name, as typed
    char logn[PATHBUF] = "KAVLOR.LOG"; // log file name, as typed; empty: standard output
};
extern Mena mena;

// A root joined to a relative path always fits here.
constexpr int FULLPATH = 2 * PATHBUF + 2;

// ---- The log and the run result ------------------------------------------------------
struct Priebeh {
    FILE *pro = stdout; // the log: the log file opened for appending, or stdout
    int16_t errlvl = 0; // run result: 0, the code of the last error, or -1 after the usage text
};
extern Priebeh beh;
// The run result when the only fault was a failed write to the log (the one code no
// other error uses).
constexpr int16_t LOG_ERROR = 5;

// ---- Statistics, zeroed and kept by the mode drivers (wide: no wrap on big trees) ----
struct Suhrn {
    long files = 0;
    int64_t bytesnew = 0, bytesold = 0, bytesdif = 0;
};
extern Suhrn suhrn;

// ---- State of the current file or entry, shared by both modes and the progress line
struct Polozka {
    uint8_t *bf1 = nullptr; // work buffer of VELBUF bytes, allocated by the mode driver
    FileInfo sta{}, nov{};  // old and new FileInfo of the current entry
    int stary = -1;         // handle of the old file; -1 when there is none
    int novy = -1;          // handle of the new file
    int32_t pozs = 0;       // current position in the old file
    int32_t newpt = 0;      // mode C: new-file position of bf1[0]; mode U: bytes written
    uint16_t ofs1 = 0;      // mode C: first byte of bf1 not yet encoded; mode U: 0
};
extern Polozka pol;

// ---- Reporting --------------------------------------------------------------------
// A finished message: to standard output and to the log, unchanged.
void hlas(const char *text);
// A message whose one "%s" is a path: composed once, the path printed through
// tlacitelne, then handed to hlas.
void hlas_cesta(const char *format, const char *path);
// A finished line for the log only.
void zapis(const char *text);
// Copies a path for printing, each control character a terminal would act on shown as
// "?": bytes 0-31 and 127, the code points U+0080-U+009F of valid UTF-8, and the bytes
// 0x80-0x9F that belong to no valid UTF-8 sequence. Every other byte is kept (valid
// UTF-8 whole, other bytes from 0xA0 on as they are). Always terminates; cuts at cap - 1
// bytes, never inside a UTF-8 character.
void tlacitelne(char *dst, int cap, const char *src);

// ---- The run ----------------------------------------------------------------------
// The parts of a run that are not a mode's; the program's main (src/main.cpp) calls the
// mode's driver between beh_zaciatok and beh_koniec.
// Every variable above back to its initial value, the work buffer bf1 released first:
// tests and fuzz targets run many times in one process.
void run_reset();
void run_uvolni(); // the work buffer bf1 goes back (at the end of every run)
// The banner, the command line, the roots, the log and the start lines. Returns the mode
// letter folded to upper case, whatever it is (the caller prints the usage text for one
// it does not know, an empty mode included), or -1 when the run is already over: the
// usage text was printed or a root is bad, and errlvl is -1.
int beh_zaciatok(int argc, char **argv);
// The end line and the statistics (when errlvl >= 0), then the log closed. Returns errlvl.
int16_t beh_koniec();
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
struct Teplomer {
    dos_time tt{};        // the clock reading of the latest call
    uint8_t oldsec = 255; // tick of the latest drawing; 255 matches none, so the first call draws
};
extern Teplomer tep;
void teplomer_kresli(uint8_t tick);
inline void teplomer() {
    dos_gettick(&tep.tt);
    uint8_t tick = uint8_t(tep.tt.second * 4 + tep.tt.hund / 32);
    if (tick != tep.oldsec) teplomer_kresli(tick);
}
void teplomer_zmaz();
// The 51 characters of the line for the given inputs, into line[51]; a pure function
// so the drawing can be checked without a clock or a terminal.
void teplomer_riadok(char line[51], int64_t done, int64_t total, int has_old, int64_t oldpos,
                     int64_t oldsize);
