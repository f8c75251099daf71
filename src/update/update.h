// Mode U: read the difference file, check every old file, rebuild the NEW tree.
#pragma once

#include <cstdint>

#include "diffile/format.h"

// ---- The difference file, read through a buffer of its own ---------------------------
// Tell and seek report exact file positions whatever the buffer holds, since the
// resynchronisation seeks back to a position taken with tell.
extern int difu;                          // its handle; -1 when none is open
void difu_start(int handle);              // a freshly opened file: position 0, buffer empty
int32_t difu_read(void *buf, uint32_t n); // count (fewer only at the end), or -1 when none came
// The reader's buffer: difubuf[difu_ofs .. difu_len) are the next bytes of the file.
constexpr uint32_t DIFU_BUF = 65536;
extern uint8_t difubuf[DIFU_BUF];
extern uint32_t difu_len, difu_ofs;
// The next n bytes where they lie in the reader's buffer, when all of them are there
// (the reader moves past them); nullptr otherwise, and nothing is read. Inline: it is
// asked for every record word and every record's bytes.
inline const uint8_t *difu_kus(uint32_t n) {
    if (difu_len - difu_ofs < n) return nullptr;
    const uint8_t *kus = difubuf + difu_ofs;
    difu_ofs += n;
    return kus;
}
int64_t difu_tell();
int64_t difu_seek(int64_t pos); // absolute; pos, or -1 with the position unchanged
// The bytes of the reader's buffer from file position pos on, and how many (n); nullptr
// when pos is not in it. Nothing is read: for looking ahead at the records to come.
const uint8_t *difu_dopredu(int64_t pos, uint32_t *n);

// ---- Paths of an entry -----------------------------------------------------------
constexpr int TEMPNAME_LEN = 12; // "KAV$0000.TMP": the name a new file is built under

// 1 when the relative path would not name a place below the NEW root: empty, a leading
// "\" or "/", a ":" anywhere, an empty or ".." component ("\" and "/" both separate).
int cesta_mimo(const char *rel);
// 1 when some directory of the path below nadr exists as anything but a directory (a
// symbolic link above all, which is never followed); its relative path goes to `zly`.
// *skutocne: the characters of rel up to the last separator whose directory was found.
int cesta_cez_odkaz(const char *rel, char *zly, int cap, size_t *skutocne);
// Creates the missing directories of the path below nadr, past the first `skutocne`
// characters, whose directories were just found. 0, or the error number when one is
// not a directory afterwards.
int vytvor_adresare(const char *rel, size_t skutocne);
// Creates a file under a name in the directory of `target` that names nothing yet (its
// path into tmp, FULLPATH bytes). A handle, or -1 with dos_errno set (DOSERR_ACCESS
// when every name was taken).
int vytvor_docasny(const char *target, char *tmp, uint8_t attr);

// ---- The old file and the new file of an entry -------------------------------------
// The old file is an image in memory when it fits, so its checksum and its data cost
// one pass: a large one is a view of the file, a small one is read whole into a buffer.
// The new file is written through one large buffer. Reads and seeks on the old file keep
// the handle's semantics: a position past the end reads nothing, reads run on from where
// the last one stopped.
extern const uint8_t *image;              // the old file's bytes, when imaged
extern int64_t imagelen;                  // bytes of the current old file in it; -1: not imaged
extern int64_t imagepos;                  // where the next read of the old file starts
uint32_t stary_crc(int handle);           // loads the image if it can; crc_readerr as fcrc32
void stary_seek(int handle, int64_t pos); // absolute, like dos_seek
int32_t stary_citaj(int handle, uint8_t *buf, uint32_t n); // like dos_read
void stary_koniec();                                       // the entry's old file is closed

// The new file's buffer: outbuf[0 .. outlen) is not written out yet. It stays in the
// cache while it is filled, summed and handed to the file.
constexpr uint32_t OUT_BUF = 256u << 10;
extern uint8_t outbuf[OUT_BUF];
extern uint32_t outlen;
void novy_zaciatok();        // a new file was created: nothing written yet
void novy_dopis(int handle); // writes out what the buffer holds
void novy_zapis_cez(int handle, const uint8_t *data, uint32_t n); // novy_zapis, buffer full
// The checksum of everything written, the buffer written out first. Summed on the way
// out while every write went through; read back from the file when one failed.
uint32_t novy_crc(int handle);

// The inline paths below run once or twice for every record.

inline bool stary_v_obraze() { // the old file is an image: stary_do_noveho takes its data
    return imagelen >= 0;
}

inline void stary_priprav(int64_t pos) { // asks the memory for the image's byte at pos
    if (pos >= 0 && pos < imagelen) __builtin_prefetch(image + pos);
}

// Bytes of the image from its position on, up to n: fewer at its end, none past it.
inline uint32_t z_obrazu(uint32_t n) {
    if (imagepos >= imagelen) return 0;
    return imagelen - imagepos < n ? uint32_t(imagelen - imagepos) : n;
}

inline void novy_zapis(int handle, const uint8_t *data, uint32_t n) { // buffered write
    if (n > OUT_BUF - outlen) return novy_zapis_cez(handle, data, n);
    prenes(outbuf + outlen, data, n);
    outlen += n;
}

// Up to n bytes of the old file from its position on go to the new file novy (none when
// novy is -1); returns how many (fewer at the end of the file) and moves on by as many.
inline uint32_t stary_do_noveho(int novy, uint32_t n) {
    uint32_t k = z_obrazu(n);
    if (novy != -1 && k > 0) novy_zapis(novy, image + imagepos, k);
    imagepos += k;
    return k;
}

void subory_uvolni(); // the image goes back at the end of the run

// ---- One entry -----------------------------------------------------------------------
// Checks the old file, rebuilds the new one from the entry's records. The difference
// file stands at the entry's first record; `resync` is where a cut record word sends it.
void rebuildfile(const char *relpath, int64_t resync);
