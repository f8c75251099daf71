// The whole program in one call, for the process entry and for tests and fuzz targets
// that run it many times in one process.
#pragma once

#include <cstdint>

// A run as the command line asks for it; returns errlvl (the exit status is its low 8
// bits). Every run-wide variable is put back to its initial value first, and the work
// buffers are released at the end (the settings and results stay as the run left them).
int16_t kavlor(int argc, char **argv);
