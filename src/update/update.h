// Mode U: read the difference file, check every old file, rebuild the NEW tree.
#pragma once

#include <cstdint>

#include "diffile/citac.h"
#include "diffile/format.h"
#include "diffile/prenes.h"
#include "dos/dos.h"

// ---- Paths of an entry -----------------------------------------------------------
constexpr int TEMPNAME_LEN = DOS_TEMPNAME - 1; // "KAV$0000.TMP": the name a new file is built under

// 1 when the relative path would not name a place below the NEW root: empty, a leading
// "\" or "/", a ":" anywhere, an empty or ".." component ("\" and "/" both separate).
int cesta_mimo(const char *rel);
// 1 when sadr or nadr joined to the path, or the name the new file is built under, would
// not fit a full path.
int cesta_pridlha(const char *rel);
size_t adresar_dlzka(const char *rel); // characters of the path up to its last separator
// Enters the directories of the path below nadr by handle, as far as they exist: 1 when
// one exists as anything but a directory (a symbolic link above all, which is never
// followed); its relative path goes to `zly`.
int cesta_cez_odkaz(const char *rel, char *zly, int cap);
// Creates and enters the missing directories of the path below nadr. 0, or the error
// number when one cannot be entered afterwards.
int vytvor_adresare(const char *rel);
// The held directory that the entry's file belongs in, after vytvor_adresare (-1: none).
int adresar_noveho();
// The old file of the path below sadr opened for reading, its directories entered by
// handle and never through a link (the file's own name may be one): a handle, or -1 as
// for a missing file.
int otvor_minuly(const char *rel);
const char *meno_suboru(const char *rel); // the last name of the path
void cesty_uvolni(); // closes the held directories of both trees (the end of the run)

// ---- The old file and the new file of an entry -------------------------------------
// The old file is an image in memory when it fits, so its checksum and its data cost
// one pass: a large one is a view of the file, a small one is read whole into a buffer.
// The new file is written through one large buffer. Reads and seeks on the old file keep
// the handle's semantics: a position past the end reads nothing, reads run on from where
// the last one stopped.
struct Obraz {
    const uint8_t *obraz = nullptr; // the old file's bytes, when imaged
    int64_t obrazlen = -1;          // bytes of the current old file in it; -1: not imaged
    int64_t obrazpos = 0;           // where the next read of the old file starts
};
extern Obraz obr;
void obraz_reset();             // no old file imaged (the buffer it was read into is kept)
uint32_t stary_crc(int handle); // loads the image if it can; crc_readerr as fcrc32
void stary_seek(int handle, int64_t pos);                  // absolute, like dos_seek
int32_t stary_citaj(int handle, uint8_t *buf, uint32_t n); // like dos_read
void stary_koniec();                                       // the entry's old file is closed

// The new file's buffer: outbuf[0 .. outlen) is not written out yet. It stays in the
// cache while it is filled, summed and handed to the file.
constexpr uint32_t OUT_BUF = 256u << 10;
struct Vystup {
    uint8_t *outbuf;     // OUT_BUF bytes at least (the batches' buffers are larger)
    uint32_t outlen = 0; // bytes in it not written out yet
    uint32_t suma = 0;   // of them, those at its start already in the checksum
};
extern Vystup vyst;
void novy_zaciatok();        // a new file was created: nothing written yet
void novy_dopis(int handle); // writes out what the buffer holds
void novy_zapis_cez(int handle, const uint8_t *data, uint32_t n); // novy_zapis, buffer full
// For the batches: the buffer's bytes summed now; bytes summed apart (their register fed
// from 0) joined to the sum; whole pieces of OUT_BUF bytes, summed already, written out
// as novy_dopis writes a full buffer.
void novy_dosumuj();
void novy_pridaj_sucet(uint32_t crc, uint64_t len);
void novy_kusy(int handle, const uint8_t *buf, uint32_t kusov);
// The checksum of everything written, the buffer written out first. Summed on the way
// out while every write went through; read back from the file when one failed.
uint32_t novy_crc(int handle);

// The inline paths below run once or twice for every record.

inline bool stary_v_obraze() { // the old file is an image: stary_do_noveho takes its data
    return obr.obrazlen >= 0;
}

inline void stary_priprav(int64_t pos) { // asks the memory for the image's byte at pos
    if (pos >= 0 && pos < obr.obrazlen) __builtin_prefetch(obr.obraz + pos);
}

// Bytes of the image from its position on, up to n: fewer at its end, none past it.
inline uint32_t z_obrazu(uint32_t n) {
    if (obr.obrazpos >= obr.obrazlen) return 0;
    return obr.obrazlen - obr.obrazpos < n ? uint32_t(obr.obrazlen - obr.obrazpos) : n;
}

inline void novy_zapis(int handle, const uint8_t *data, uint32_t n) { // buffered write
    if (n > OUT_BUF - vyst.outlen) return novy_zapis_cez(handle, data, n);
    prenes(vyst.outbuf + vyst.outlen, data, n);
    vyst.outlen += n;
}

// Up to n bytes of the old file from its position on go to the new file novy (none when
// novy is -1); returns how many (fewer at the end of the file) and moves on by as many.
inline uint32_t stary_do_noveho(int novy, uint32_t n) {
    uint32_t k = z_obrazu(n);
    if (novy != -1 && k > 0) novy_zapis(novy, obr.obraz + obr.obrazpos, k);
    obr.obrazpos += k;
    return k;
}

void update_uvolni(); // the image, the reader's memory and the held directories go back at the end
                      // of the run

// ---- One entry -----------------------------------------------------------------------
// Checks the old file, rebuilds the new one from the entry's records. The difference
// file stands at the entry's first record; `dlzka` is the whole length of the relative
// path as stored, of which `relpath` holds at most MAX_RELPATH characters.
void rebuildfile(const char *relpath, uint32_t dlzka);
// The entry's records applied to the new file (or, with pouzi false, read and dropped),
// up to where the reader says they end.
void zaznamy(bool pouzi);
// Batches of records made side by side (davka.cpp), for an entry that is rebuilt from an
// imaged old file without the full log: from the reader's position on, as many records
// as they take, leaving the first they do not to the general loop.
void davky_zaciatok(); // a new entry's records begin
void davky();

int16_t updatedif(); // the driver: the whole of mode U; returns the run result
// Everything of mode U back to the state of a fresh run (tests and fuzz targets run
// many in one process); the reader of the difference file included.
void update_reset();
