// Hooks of the platform layer that exist only in test builds (KAVLOR_FAULTS).
//
// Extra drives rooted at temporary directories, a fault countdown (plain counters that
// make the Nth call of one kind fail as the operating system would), and the choice of
// where the big tables go.
#pragma once

#include <cstddef>
#include <cstdint>

// Adds (or replaces) drive `drive` (0 = A) with its root at the native directory
// `root` and its current directory at that root. 0, or -1 when the slot is C:.
int dos_adddrive(int drive, const char *root);
// Sets the current directory of a test drive, as a DOS path below its root ("\DATA").
int dos_setdcwd(int drive, const char *dir);
void dos_resetdrives(); // back to the single drive C:, which is current

enum dos_op {
    DOS_OP_OPEN,     // dos_open
    DOS_OP_CREAT,    // dos_creat, dos_creatnew
    DOS_OP_READ,     // dos_read
    DOS_OP_WRITE,    // dos_write
    DOS_OP_SEEK,     // dos_seek
    DOS_OP_SETFTIME, // dos_setftime
    DOS_OP_ALLOC,    // dos_alloc
    DOS_OP_COUNT
};
extern long dos_calls[DOS_OP_COUNT];  // calls of each kind made so far
extern long dos_failat[DOS_OP_COUNT]; // the call number (1-based) that fails; 0 = none
// Called at every counted call before it is made, with its kind and its number (1-based):
// a test changes a file at an exact moment of a run. nullptr: none.
extern void (*dos_predvolanim)(dos_op op, long n);
void dos_resetfaults(); // counters, countdowns and the call above back to none

// The big tables of dos_allocvelky: 1 puts every one in a temporary file, of whatever
// size, as when memory is short; 0 lets dos_volnapamat decide. dos_volna_test, when 0 or
// more, is what dos_volnapamat tells instead of the machine's figure (-1). Neither is
// reset by dos_resetfaults.
extern int dos_velky_subor;
extern int64_t dos_volna_test;
extern long dos_velke_subory; // tables put in temporary files so far
extern long dos_velke_drzane; // of them not freed yet

// dos_view_end takes a view of at least two such stretches down in parts side by side,
// one a stretch (0: the layer's own size); dos_view_kusy counts the parts so far. Neither
// is reset by dos_resetfaults.
extern size_t dos_view_kus_test;
extern long dos_view_kusy;

// A read of dos_readat that would give byte dos_readat_zle of its file fails, as a read
// error would make it (-1: none). Not reset by dos_resetfaults.
extern int64_t dos_readat_zle;
