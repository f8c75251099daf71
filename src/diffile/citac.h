// The one reader of the difference file: its bytes through a buffer, the signature, the
// file mark with the search for the next one after damage, the entry header, the record
// words with their shifts, and where an entry's records end. Mode U and kavlor-info read
// through it alone, so they cannot disagree on where an entry ends or where the search
// lands. It reports nothing itself: each caller says what was found, in its own words.
//
// Reading order: citac_otvor, then entry by entry citaj_znacku (hladaj_znacku after a
// damaged mark), citaj_hlavicku, then the records: zaznam_citaj and zaznam_koniec one by
// one (the caller takes a new-data record's bytes itself), or zaznamy_preskoc for all of
// them when they are only to be counted.
#pragma once

#include <cstdint>

#include "diffile/format.h"

// ---- The bytes, read through a buffer of its own ------------------------------------
// Tell and seek report exact file positions whatever the buffer holds, since the
// resynchronisation seeks back to a position taken with tell.
constexpr uint32_t DIFU_BUF = 65536;

// One boundary of a record walk: the record at `pos`, and the sums of the records of the
// walk before it (bytes of the new file; of them, literal bytes).
struct Hranica {
    int64_t pos;
    uint64_t nova, nove;
};

// How the records of an entry ended.
enum koniec_t {
    K_TERMINATOR, // the word 0: the file stands behind it
    K_PRESAH,     // a record passed the new size: the file stands behind that record
    K_KRATKY,     // a record word was cut short: the file stands at the resynchronisation position
};

// The walks of dropped entries, remembered: every boundary any of them reached, with the
// boundary after it, so that no boundary is walked twice. An entry whose records run to
// the end of the file is followed, after the search from its first record, by entries
// inside those same records, and chains of records may run side by side through the same
// bytes: whatever chain a later walk is on, from the first boundary it shares with one
// walked before, the rest is known.
struct Uzol {
    int64_t pos;          // the boundary
    uint64_t nova, nove;  // the sums of the records from here to the end of the chain
    uint32_t dalsi;       // the next boundary's node (the chain's last node: none)
    uint32_t skok, hlbka; // a node further on the chain, and how many records to its end
    uint8_t druh;         // what stands here (see citac.cpp)
};
struct Stopy {
    Uzol *u = nullptr; // the nodes, each chain's from its end back to where it was entered
    uint32_t n = 0, cap = 0;
    uint32_t *tab = nullptr; // the nodes by position (open addressing)
    uint32_t tabn = 0;       // slots of tab, a power of 2
    bool plne = false;       // no more nodes: walks that meet none are walked whole
};

// Runs of old-data records of length 0, remembered: each boundary of a run, and the sums
// of the shifts up to it. Mode C never writes such a record; a damaged or made-up file
// may hold long runs of them, through which one entry after another may run.
struct Nulovy {
    int64_t *pos = nullptr;    // the records' places, then where the run ends
    uint32_t *sucet = nullptr; // sucet[i]: the shifts of the records before record i
    uint32_t n = 0;            // records
    uint32_t posledny = 0;     // 1 + the last record whose shift is not 0; 0: none
};
constexpr int NULOVE_BEHY = 16; // runs remembered at most
struct Nulove {
    Nulovy beh[NULOVE_BEHY];
    int behov = 0;
    uint64_t miest = 0; // boundaries of all of them
};

// Pieces read ahead (difu_zasob): each read as the next refill would read it, at the
// file's position, DIFU_BUF bytes, and kept in the store right behind the buffer's own
// bytes, so that a batch of records finds them all in one run of memory. The refills
// then take them in order instead of reading. A read ahead that came back empty or
// failed ends them; the refill that comes to it returns that result without a read.
constexpr uint32_t ZASOBA = 16u << 20; // bytes of the store
constexpr int ZASOBA_KUSOV = 256;      // pieces waiting at most
struct Kus {
    uint32_t od, len; // where in the store, bytes
};
struct Vopred {
    Kus kus[ZASOBA_KUSOV];
    int prvy = 0, n = 0; // the waiting pieces: kus[prvy .. prvy + n)
    int koniec = 1;      // after them: 1 reads go on; 0 the end of the file; -1 a failed read
};

struct Citac {
    int difu = -1; // the difference file's handle; -1 when none is open
    // difubuf[difu_ofs .. difu_len) are the next bytes of the file; difubuf[0] is the file's
    // byte difu_base.
    const uint8_t *difubuf = nullptr; // DIFU_BUF bytes, from difu_start on (or the file itself)
    bool pamat = false;               // the whole file is in memory (difu_pamat)
    uint32_t pamatlen = 0;
    uint32_t difu_len = 0, difu_ofs = 0;
    int64_t difu_base = 0;
    int64_t resync = RESYNC_START; // where the search after a damaged mark begins
    // The current entry's records: bytes of the new file made so far (64 bits: a stated
    // size near 2^32 with long records must not wrap), and the new size as stored.
    uint64_t nova = 0;
    uint32_t velkost = 0;
    Stopy stopy;       // the walks remembered
    Nulove nulove;     // the runs of zero-length records remembered
    long zaznamov = 0; // record words read so far (for measuring the walks' cost)
    Vopred vopred;     // the pieces read ahead
};
extern Citac cit;
// Closes nothing: the state back to that of a fresh run (the buffers are kept).
void citac_reset();
void citac_uvolni();  // the buffers go back at the end of the run
void nulove_uvolni(); // the runs of zero-length records remembered are let go

// A freshly opened file: position 0, buffer empty.
void difu_start(int handle);
// A file held whole in memory (n bytes at data) instead: read with no system call, and
// every position keeps the meaning it has in a file.
void difu_pamat(const uint8_t *data, uint32_t n);
int32_t difu_read(void *buf, uint32_t n); // count (fewer only at the end), or -1 when none came
// The next n bytes where they lie in the reader's buffer, when all of them are there
// (the reader moves past them); nullptr otherwise, and nothing is read. Inline: it is
// asked for every record word and every record's bytes.
inline const uint8_t *difu_kus(uint32_t n) {
    if (cit.difu_len - cit.difu_ofs < n) return nullptr;
    const uint8_t *kus = cit.difubuf + cit.difu_ofs;
    cit.difu_ofs += n;
    return kus;
}
int64_t difu_tell();
int64_t difu_seek(int64_t pos); // absolute; pos, or -1 with the position unchanged
// The bytes from preskoc bytes past the reader's position on made to lie in one run of
// memory, up to chcem of them, the pieces that follow read ahead for it while the store
// has room; *od is where they start. How many lie there: fewer at the end of the file,
// at a failed read (which the refill that comes to it then reports) and when the store
// is full. With preskoc 0 the bytes may be moved to the store's start first; with more,
// nothing that lies there moves (the preskoc bytes came from a call before, and are
// still in use).
uint32_t difu_zasob(uint32_t preskoc, uint32_t chcem, const uint8_t **od);
// The reader moves on by n of the bytes difu_zasob made to lie there, taking the pieces
// it passes as the refills would have taken them.
void difu_posun(uint32_t n);
// The bytes of the reader's buffer from file position pos on, and how many (n); nullptr
// when pos is not in it. Nothing is read: for looking ahead at the records to come.
const uint8_t *difu_dopredu(int64_t pos, uint32_t *n);

// ---- The signature and the entry header -----------------------------------------------
// The first two bytes are "DF": true, else false (also when fewer than 2 came).
bool citaj_signaturu();

enum znacka_t {
    ZN_KONIEC, // no byte at all: the normal end of the file
    ZN_DOBRA,  // the mark
    ZN_ZLA,    // four other bytes: search with hladaj_znacku
    ZN_KRATKA, // 1 to 3 bytes, or a failed read: the file ends early
};
znacka_t citaj_znacku();
// The first mark at or after the resynchronisation position, byte by byte through a
// window of the last four bytes read (zeros before the first). true when found; the file
// then stands behind it. false at the end of the file.
bool hladaj_znacku();

// The relative path up to its 0 (kept to MAX_RELPATH characters, the rest read and
// dropped; *dlzka is the whole length), then the two FileInfo records. false when the
// file ends before all of it came. The resynchronisation position is then the first
// byte behind the header, and the records start there.
bool citaj_hlavicku(char rel[MAX_RELPATH + 1], uint32_t *dlzka, FileInfo &sta, FileInfo &nov);

// ---- The records ------------------------------------------------------------------------
struct Zaznam {
    uint16_t word; // the record word; TERMINATOR ends the entry
    uint16_t tag, len;
    int32_t shift; // 0 for TAG_OLD and TAG_NEW
};

// Bytes of the shift behind a record word with this tag.
inline uint32_t dlzka_posunu(uint16_t tag) {
    return tag == TAG_OLD16 ? 2 : tag == TAG_OLD32 ? 4 : 0;
}
// The shift of a record with this tag, from the dlzka_posunu(tag) bytes at b.
inline int32_t posun_z(uint16_t tag, const uint8_t *b) {
    return tag == TAG_OLD16 ? int16_t(get16(b)) : tag == TAG_OLD32 ? int32_t(get32(b)) : 0;
}
// The record at b, of which n bytes are there, up to its literal bytes: the bytes it takes
// before them (2, 4 or 6), or 0 when not all of them are there.
inline uint32_t zaznam_z(const uint8_t *b, uint32_t n, Zaznam *z) {
    if (n < 2) return 0;
    z->word = get16(b);
    z->tag = z->word & TAG_MASK;
    z->len = z->word & LEN_MASK;
    uint32_t dlzka = 2 + dlzka_posunu(z->tag);
    if (n < dlzka) return 0;
    z->shift = posun_z(z->tag, b + 2);
    return dlzka;
}

// The records of an entry start: nothing made yet of a new file of the stored size.
void zaznamy_zaciatok(const FileInfo &nov);
// The next record word and its shift (bytes of a shift cut off by the end of the file
// count as 0). false when the word itself was cut short: the file then stands at the
// resynchronisation position. A new-data record's len bytes are the caller's to take
// (difu_read, difu_kus or difu_preskoc). Inline where the record lies in the buffer.
bool zaznam_citaj_cez(Zaznam *z);
inline bool zaznam_citaj(Zaznam *z) {
    cit.zaznamov++;
    uint32_t d = zaznam_z(cit.difubuf + cit.difu_ofs, cit.difu_len - cit.difu_ofs, z);
    if (d == 0) return zaznam_citaj_cez(z);
    cit.difu_ofs += d;
    return true;
}
// Moves past n bytes as difu_read would read them: fewer at the end of the file.
void difu_preskoc_cez(uint32_t n);
inline void difu_preskoc(uint32_t n) {
    if (cit.difu_len - cit.difu_ofs >= n)
        cit.difu_ofs += n;
    else
        difu_preskoc_cez(n);
}
// After each record: true when it passed the new size, and the entry's records end here.
inline bool zaznam_koniec(uint16_t len) {
    cit.nova += len;
    return cit.nova > cit.velkost;
}

// The old-data records of length 0 that follow from the file's position on, as
// zaznam_citaj reads them, moved past in one step (those of a run met before, at once):
// true when there was at least one, their number in *pocet, the sum of their shifts
// (32 bits, wrapping as the old position does) in *sucet, and in *posun whether any shift
// is not 0. Only records wholly in the file are passed; the file then stands at the first
// other record (or at the end). false, and nothing moved, when none is there.
bool nulove_preskoc(uint64_t *pocet, uint32_t *sucet, bool *posun);

// The records of the entry read and dropped, as zaznam_citaj and zaznam_koniec read them,
// a new-data record's bytes skipped. How they ended; into *h the sums and where the
// records stopped (the record word that was cut short, for K_KRATKY), and into *zaznamy
// how many records there were.
koniec_t zaznamy_preskoc(Hranica *h, uint64_t *zaznamy);
