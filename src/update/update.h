// Mode U: read the difference file, check every old file, rebuild the NEW tree.
#pragma once

#include <cstdint>

// The difference file, read through a buffer of its own whose position stays exact
// for tell and seek. Each returns what the platform call would (count or -1).
extern int difu;                     // its handle
int32_t difu_read(void *buf, uint32_t n);
int64_t difu_tell();
int64_t difu_seek(int64_t pos);

// One entry: check the old file, rebuild the new one from the entry's records.
void rebuildfile(const char *relpath, int64_t resync);
