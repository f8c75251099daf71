// The MS-DOS services the program is written against, provided on Linux.
//
// This is the only interface between the program and the operating system. Paths are
// DOS paths: an optional drive letter and colon, then components separated by "\" (a
// "/" is accepted as well). The drive table holds C:, whose root is the POSIX root and
// whose current directory is the process's working directory. A drive letter that is
// not in the table fails with error 15.
//
// Every call that can fail returns -1 and leaves the MS-DOS error number in
// `dos_errno`: 2 file not found, 3 path not found (a missing directory, a name too
// long, a path through a file), 4 too many open files, 5 access denied, 15 invalid
// drive, 18 no more files (directory search), 31 anything else.
//
// Each service is a file of its own in src/dos: dos_paths.cpp (drives, paths, names in
// directories, error numbers), dos_dirs.cpp (directories by handle), dos_chain.cpp (a
// path's directories by handle), dos_search.cpp (directory search), dos_files.cpp (files by
// handle, the log's stream), dos_readat.cpp (reads at a place, side by side), dos_view.cpp
// (file views), dos_console.cpp, dos_time.cpp (file times, time of day, date),
// dos_work.cpp (work side by side), dos_branch.cpp (branches), dos_memory.cpp (memory, the big
// tables), dos_avail.cpp (the memory the program may still take). What they share is in dos_sys.h,
// which nothing outside src/dos includes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int DOSERR_NOFILE = 2;
constexpr int DOSERR_NOPATH = 3;
constexpr int DOSERR_MFILE = 4;
constexpr int DOSERR_ACCESS = 5;
constexpr int DOSERR_DRIVE = 15;
constexpr int DOSERR_NOMORE = 18;
constexpr int DOSERR_GENERAL = 31;
constexpr int DOSERR_EXISTS = 80; // dos_creatnew: the name is taken

extern int dos_errno;

// Attribute bits of a directory entry.
constexpr uint8_t FA_RDONLY = 0x01;
constexpr uint8_t FA_HIDDEN = 0x02;
constexpr uint8_t FA_SYSTEM = 0x04;
constexpr uint8_t FA_DIREC = 0x10;
constexpr uint8_t FA_ARCH = 0x20;

// ---- Drives and directories ------------------------------------------------------

int dos_getdrive();          // the current drive, 0 for A
int dos_setdrive(int drive); // 0, or -1 (15) with the current drive unchanged
// The current directory of the current drive, "C:\home\user" ("C:\" at the root),
// into buf of size bytes; 0, or -1 (3 when it does not fit, 31 when unreadable).
int dos_getcwd(char *buf, int size);
int dos_chdir(const char *path); // 0 or -1; a bare "C:" names that drive's current directory
int dos_mkdir(const char *path); // 0 or -1 (5 when the name exists)

// Directory search over a pattern "<dir>\*.*", which matches every name. An entry is
// returned only if each of its hidden, system and directory bits is in the mask
// (read-only and archive never exclude). A symbolic link is listed as what it points
// to; a link to a directory also carries the system bit; a dangling link is a file.
// FIFOs, sockets and devices are never listed. "." and ".." are listed as plain
// directories. A name is never hidden by its leading "." (on Linux that is only a
// habit of listings). The order is the directory's own.
struct dos_ffblk {
    uint8_t attr;
    uint16_t time, date; // packed MS-DOS time and date of the entry
    int64_t size;
    char name[256];
    // Private to the layer.
    void *dir_;
    uint8_t mask_;
};
int dos_findfirst(const char *pattern, uint8_t mask, dos_ffblk *f); // 0 found, -1 none (18, 3)
int dos_findfirstat(int dir, uint8_t mask, dos_ffblk *f);           // the same in a held directory
int dos_findnext(dos_ffblk *f);   // 0 found, -1 no more; the search is closed then
void dos_findclose(dos_ffblk *f); // ends a search early; harmless on an ended one

// What a path names, without following a final symbolic link.
enum dos_kind_t { DOS_NONE, DOS_FILE, DOS_DIR, DOS_LINK, DOS_OTHER };
dos_kind_t dos_kind(const char *path);

// Identity of a file (device and inode), to recognise one file under two names.
struct dos_id {
    uint64_t dev, ino;
};
int dos_pathid(const char *path, dos_id *id); // follows links; 0 or -1
int dos_handleid(int handle, dos_id *id);     // 0 or -1
inline bool dos_sameid(const dos_id &a, const dos_id &b) {
    return a.dev == b.dev && a.ino == b.ino;
}

int dos_rename(const char *from, const char *to); // replaces `to`, never follows a link at it
// 0 when the program may write to the file at path (write permission, not checked by
// opening it), -1 otherwise (2, 3, 5).
int dos_canwrite(const char *path);

// ---- Directories by handle ----------------------------------------------------------

// A directory held by a handle, so that the names in it are reached through the handle
// and never by a path: nothing put in the place of one of its directories meanwhile
// (a link above all) can lead elsewhere. A name given with a directory handle is one
// name, never "", "." or "..", with no "\" or "/" (else -1, 3). Directory handles are
// closed with dos_close.
int dos_diropen(const char *path);                // a tree's root by its path (links followed)
int dos_diropenat(int dir, const char *name);     // -1: 2 missing, 3 a link or no directory
int dos_mkdirat(int dir, const char *name);       // 0 or -1 (5 when the name exists)
dos_kind_t dos_kindat(int dir, const char *name); // as dos_kind
// Identity of what the name leads to, a final link followed, as dos_pathid.
int dos_idat(int dir, const char *name, dos_id *id);
// Identity of the name itself, a link not followed; 0 or -1 (2 when missing).
int dos_entryid(int dir, const char *name, dos_id *id);
int dos_openat(int dir, const char *name); // as dos_open: a final link is followed
int dos_creatnewat(int dir, const char *name, uint8_t attr); // as dos_creatnew
// Creates a file in dir under a name that names nothing yet, read and write, as
// dos_creat; the name ("KAV$0000.TMP", "KAV$0001.TMP", ...) goes into name. A handle, or
// -1 (5 when every name was taken; a link is never followed).
constexpr int DOS_TEMPNAME = 13; // bytes of such a name, its 0 included
int dos_creattempat(int dir, char name[DOS_TEMPNAME], uint8_t attr);
int dos_renameat(int dir, const char *from, const char *to); // replaces `to`, as dos_rename
// Renames only when nothing has the name `to`, a link included: -1 (80) otherwise.
int dos_renamenewat(int dir, const char *from, const char *to);
int dos_removeat(int dir, const char *name); // a file or a link, never a directory

// ---- A path's directories by handle ------------------------------------------------

// The directories of a relative path below a tree's root, held by handles one name at a
// time from the root's and never through a link, as dos_diropenat enters them. A chain
// is kept from one path to the next, and only the names in which a path differs from the
// last one are entered anew: the entries of a tree come in its walk's order and mostly
// share their directories. A path's names are separated by "\" or "/"; its last name is
// the file's and is not entered; a name "." is passed over, "" and ".." are refused. The
// directories are held for reaching the names in them only, so, as on a path, they need
// no read permission. The struct is the caller's and starts empty; its fields are the
// layer's.
constexpr int DOS_CHAIN_DEPTH = 128; // directories held below the root at most
constexpr int DOS_CHAIN_PATH = 512;  // bytes of a root or a relative path, its 0 included
struct dos_chain {
    int held_[DOS_CHAIN_DEPTH + 1] = {};     // held_[0] the root, held_[i] level i
    uint16_t end_[DOS_CHAIN_DEPTH + 1] = {}; // characters of path_ up to level i's separator
    int count_ = 0;                          // held_[0 .. count_) open
    char root_[DOS_CHAIN_PATH] = "";         // the root's path as given
    char path_[DOS_CHAIN_PATH] = "";         // the relative path of what is held
};
// Holds the tree's root by its path (a link there is followed, as by dos_diropen): kept
// when it is the root held already, else what was held is let go first. Its handle, or
// -1 (3).
int dos_chain_root(dos_chain *c, const char *root);
// Enters rel's directories below the root held, keeping what is held of them. The handle
// of the directory of rel's file, or -1: 3 when a name on the way is there as anything
// but a directory (a link above all), 2 when one is not there or cannot be entered, 3
// when no root is held, rel does not fit or goes deeper than DOS_CHAIN_DEPTH. *reached:
// the characters of rel before the name that failed, or before the file's name.
int dos_chain_enter(dos_chain *c, const char *rel, size_t *reached);
// Makes and enters rel's directories past those held that rel shares, each made (as by
// dos_mkdirat) then entered, never through a link: after dos_chain_enter, the ones that
// were not there. The handle of the file's directory, or -1 with the error of making the
// first directory that could not be entered afterwards (5 when something had its name).
int dos_chain_make(dos_chain *c, const char *rel);
// Opens rel's file below root through the chain, read only, as dos_open opens the path
// root + rel (a final link followed, counted as one open by the fault countdown), but
// never through a link in the place of one of its directories: -1 then (3).
int dos_chain_open(dos_chain *c, const char *root, const char *rel);
int dos_chain_dir(const dos_chain *c); // the deepest directory held, -1 when none
void dos_chain_close(dos_chain *c);    // lets go of all it holds; the chain is empty again

// ---- Files by handle --------------------------------------------------------------

int dos_open(const char *path);                // read only; a handle, or -1
int dos_creat(const char *path, uint8_t attr); // create or truncate, read and write; FA_RDONLY
                                               // gives a file without write permission
// Creates a file that does not exist yet, read and write, as dos_creat; fails with
// DOSERR_EXISTS when anything has the name, a link included, which is never followed.
int dos_creatnew(const char *path, uint8_t attr);
// Reads up to n bytes; fewer only at the end of the file. Retries interrupted and
// short reads. Returns the count, or -1 on an error.
int32_t dos_read(int handle, void *buf, uint32_t n);
// Reads up to n bytes from byte `at` of the file on, as dos_read, leaving the handle's
// position and dos_errno as they were: the one service the parts of dos_parallel may
// call, each reading a stretch of its own (dos_readat.cpp). -1 on an error.
int32_t dos_readat(int handle, void *buf, uint32_t n, int64_t at);
// Writes all n bytes; returns n, or -1 (a full disk included).
int32_t dos_write(int handle, const void *buf, uint32_t n);
int64_t dos_seek(int handle, int64_t pos); // absolute; the new position, or -1
int64_t dos_tell(int handle);              // or -1
int64_t dos_length(int handle);            // or -1
// The file's modification time as the 4 bytes of the packed MS-DOS time and date
// (time word first, little-endian) in local time, clamped to 1980..2107.
int dos_getftime(int handle, uint8_t ft[4]);
int dos_setftime(int handle, const uint8_t ft[4]); // sets exactly the stored time
int dos_settimenow(int handle); // the file's modification time becomes the present
int dos_close(int handle);
// The permission bits of an open file (rwx for owner, group, others: 0777 at most), and
// setting them exactly (no umask); set-id and sticky bits are never given.
int dos_getmode(int handle); // the bits, or -1
int dos_setmode(int handle, int bits);
int dos_chsize(int handle, int64_t size); // cuts or extends the file to size bytes; 0 or -1

// ---- File views -------------------------------------------------------------------

// The first len bytes (len >= 1) of an open file in memory without copying them: its
// pages as the system caches them, read-only; nullptr when the system gives no view.
// One view at a time: a new one ends the last. The bytes are the file's as they are now,
// so a change to the file shows in them. Bytes past the file's end read as zeros, also
// when the file is cut shorter while the view is held; a cut that takes whole pages of
// the view away makes it no longer whole, while a cut within its last page only shows
// in the file's length. The view outlives the handle's close; dos_view_end ends it.
const uint8_t *dos_view(int handle, int64_t len);
bool dos_view_whole(); // a view is held and every byte of it is the file's
void dos_view_end();   // harmless when none is held

// ---- Streams ----------------------------------------------------------------------

// Opens a text file for appending (created when missing), for the log; nullptr on failure,
// also when it is neither a regular file nor a character device. The open never blocks.
FILE *dos_logopen(const char *path);
int dos_streamid(FILE *stream, dos_id *id); // identity of an open stream's file; 0 or -1

// ---- Console ----------------------------------------------------------------------

// Writes text straight to the terminal in one call, never to standard output (which
// is flushed first so the screen keeps the program's order). Code page 437's full
// block (219) and light shade (176) become their UTF-8 characters. Dropped silently
// when there is no terminal.
void dos_cputs(const char *text, size_t n);
void dos_clreol(); // clears from the cursor to the end of the line

// ---- Clock ------------------------------------------------------------------------

struct dos_time {
    int hour, minute, second, hund;
};
struct dos_date {
    int year, month, day;
};
void dos_gettime(dos_time *t); // local time of day with hundredths

// The same as a timer kept it, at most 10 ms behind, for the progress line, which reads
// the time after every data record. As MS-DOS programs read the BIOS tick count, it is
// read from memory without a call: dos_tickword is the timer's word (the clock's seconds
// * 128 + hundredths; negative while no timer runs), dos_ticktime the local time of
// second dos_ticksec, the latest one read. The layer's own: read them by dos_gettick.
extern std::atomic<int64_t> dos_tickword;
extern int64_t dos_ticksec;
extern dos_time dos_ticktime;
void dos_gettick_novy(dos_time *t); // a new second, or no timer yet
inline void dos_gettick(dos_time *t) {
    int64_t now = dos_tickword.load(std::memory_order_relaxed);
    if (now < 0 || now >> 7 != dos_ticksec) return dos_gettick_novy(t);
    *t = dos_ticktime;
    t->hund = int(now & 127);
}
void dos_getdate(dos_date *d);                             // local date
int64_t dos_seconds(const dos_date &d, const dos_time &t); // to seconds, hundredths ignored

// ---- Work side by side ------------------------------------------------------------

int dos_cpus(); // processors the program may run on, at least 1
// Runs part(0) .. part(parts - 1) side by side and returns when all are done: the
// calling thread and standing workers (at most DOS_PARTS_MAX threads in all, started at
// the first call that needs them, parked between calls, stopped at exit) each take the
// next part not yet taken, so parts may outnumber the threads, and when no worker can
// be had the caller runs them all. The parts share the program's memory; they must not
// call the layer's other services, whose state and errors are the caller's.
constexpr int DOS_PARTS_MAX = 16;
void dos_parallel(void (*part)(int), int parts);
// The same in two steps: the workers start on the parts, the caller meanwhile does work
// of its own (any service of the layer), then takes what parts are left and waits for
// the rest. No other dos_parallel until then.
void dos_parallel_start(void (*part)(int), int parts);
void dos_parallel_finish();

// ---- Branches ---------------------------------------------------------------------

// Memory that branches started after it share with the program: n bytes of zeros, whose
// pages are taken only as they are written. nullptr when it cannot be had.
void *dos_spolocne(size_t n);
void dos_spolocne_uvolni(void *p, size_t n); // harmless on nullptr
// A branch: a copy of the program as it is now, which goes on from this call with 0 as
// its result, while the program gets the branch's number (or -1: no branch). A branch
// sees the program's memory as it was, its own changes are its own but for the shared
// memory; it holds the same handles (so it reads only by dos_readat, which leaves their
// positions alone), writes nothing to the console, ends with the program, and ends by
// dos_vetva_koniec.
int dos_vetva();
[[noreturn]] void dos_vetva_koniec();
bool dos_vetva_zije(int id);  // it has not ended yet
bool dos_vetva_cakaj(int id); // waits for its end: true when it ended by dos_vetva_koniec
void dos_vetva_zrus(int id);  // ends it now and waits for its end
// Waits (at most ms milliseconds) while the shared word still holds `bolo`; and wakes
// whoever waits on the word.
void dos_cakaj_zmenu(std::atomic<uint32_t> *slovo, uint32_t bolo, int ms);
void dos_ohlas_zmenu(std::atomic<uint32_t> *slovo);
// True in a branch: the console stays the program's.
extern bool dos_vetve_ticho;

// ---- Memory -----------------------------------------------------------------------

void *dos_alloc(size_t n); // a block of n bytes, or nullptr; never throws
// The bytes the program may still take without pushing the machine into swap, into the
// reclaim of its memory cgroup or past the process's limits, as MS-DOS tells the
// largest free block: the least of the system's available memory, what every memory
// cgroup above the process leaves below its limit, and what the limits on the address
// space and the data segment leave, each less a margin (a sixteenth of the total, at
// most 256 MiB). SIZE_MAX when nothing can be read. Read anew at every call.
size_t dos_volnapamat();
// The bytes the program holds now: its resident set, as the system counts it; 0 when it
// cannot be read.
size_t dos_drzanapamat();
// The bytes of tables in temporary files the system's page cache may still hold: as
// dos_volnapamat, without the process's own limits (the cache's pages are not its own).
size_t dos_volnacache();
// dos_alloc for a big table read at random (freed by dos_free). When it fits in
// dos_volnapamat(), in memory, in large pages where the system offers them, so that it
// costs fewer page faults and address translations. Else in a shared mapping of a
// temporary file that has no name in the file system, in $TMPDIR (else /tmp): the
// system keeps what it can of it in its page cache and writes the rest there, so the
// table works, slower, where memory would not do. The file's blocks are reserved at
// once, and only while they leave 64 MiB (or an eighth of a small file system) free;
// the file goes with dos_free, or with the process however it ends. nullptr when
// neither can be had. The bytes are not cleared.
void *dos_allocvelky(size_t n);
void dos_free(void *p); // a block of either; harmless on nullptr
// The pages of p, a block of n bytes from dos_allocvelky, past its first `drz` bytes (up
// to the next large page) go back to the system: the block keeps its size, and the bytes
// there are lost (they read as zeros when next used). A block in a temporary file or
// below a large page keeps them. Harmless on nullptr.
void dos_uvolnikoniec(void *p, size_t drz, size_t n);
// The same for the large pages that lie whole in bytes [od, po) of p: the block keeps
// its size, and those bytes read as zeros when next used.
void dos_uvolnicast(void *p, size_t od, size_t po);
// Whether p, a block of dos_allocvelky, lies in a temporary file: a page of it may then
// cost a read from disk, and it is best written one stretch at a time.
bool dos_vsubore(const void *p);
