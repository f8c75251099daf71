// Placeholder until mode U lands.
#include "update/update.h"
#include "run/run.h"
int16_t updatedif() { return 0; }
