// Placeholder until the run driver lands.
#include "run/run.h"
int16_t kavlor(int, char **) { return 0; }
