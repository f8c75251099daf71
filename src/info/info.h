// kavlor-info: what a difference file holds (list), whether mode U would read it cleanly
// (check), and what mode U would report against an OLD tree (verify), with nothing
// written, created or changed. It reads the difference file through the one reader of
// mode U (diffile/citac.h), opens old files as mode U opens them and only where mode U
// would, and predicts mode U's own texts (update/spravy.h).
//
//   citanie.cpp   the entries as mode U reads them, with the faults it would report
//   zoznam.cpp    list (text and JSON)
//   kontrola.cpp  check
//   overenie.cpp  verify
//   main.cpp      the command line
#pragma once

#include <cstdint>
#include <cstdio>

#include "diffile/citac.h"
#include "run/run.h"

// ---- The entries, one after the other ----------------------------------------------
// A fault as mode U would report it: where in the difference file, its code (0: a text
// that sets none) and its text as mode U would print it.
struct Hlasenie {
    int64_t pos;
    int kod;
    char text[FULLPATH + 128];
};

constexpr int HLASENI_MAX = 6; // in one step: a mark, its search, a header, the records

struct Udaj {
    int64_t pos; // of its mark
    char rel[MAX_RELPATH + 1];
    uint32_t dlzka; // the whole length of the path as stored
    FileInfo sta, nov;
    int64_t zaznamy_pos;      // its first record
    uint64_t zaznamov;        // records
    uint64_t nova, nove;      // bytes of the new file they make; of them literal
    koniec_t koniec;          // how they ended
    int64_t koniec_pos;       // where (the word cut short, for K_KRATKY)
    int odmietnuta;           // mode U drops it: 13 (its path) or 9 (its sizes); else 0
    int64_t mimo_stareho;     // the first old-data record outside the stated old size; -1
    bool crc_znamy;           // its new bytes need no old file, and their checksum is:
    uint32_t crc;             //
    Hlasenie hl[HLASENI_MAX]; // the faults of this step, in mode U's order
    int nhl;
};

// Opens the difference file for reading through the reader, with pohlad as one view of
// the whole file when the system gives one (then no other view may be taken until
// info_zavri). false when it cannot be opened or its signature is wrong: p.hl then holds
// mode U's fault (code 6 or 7).
bool info_otvor(const char *path, Udaj &p, bool pohlad);
// The next entry, read as mode U reads it, into p. false when there is none: p.hl then
// holds the faults met on the way to the end. With podrobne, the records of an entry
// mode U would use are looked at one by one (old data outside the stated size, the new
// checksum where no old file is needed); else only counted.
bool info_dalsia(Udaj &p, bool podrobne);
// Only as far as the entry header (the mark, its search, the header): the records are
// the caller's to read. false when there is no entry.
bool info_hlavicka(Udaj &p);
void info_zavri();
// The code mode U would give for a text (the last fault's code sets the exit status).
void hlasenie(Udaj &p, int64_t pos, int kod, const char *format, const char *path = nullptr,
              long cislo = 0);

// ---- The commands: each returns the exit status -------------------------------------
int info_list(const char *dif, bool json, FILE *out);
int info_check(const char *dif, FILE *out);
// old and neu as given on the command line; neu nullptr when -n was not given. With
// spravy, only the lines mode U would print (for comparing with it).
int info_verify(const char *dif, const char *old, const char *neu, bool spravy, FILE *out);

// Writes s as a JSON string (quotes included): bytes that are not valid UTF-8 become
// U+FFFD, control characters \uXXXX.
void json_retazec(FILE *out, const char *s);
