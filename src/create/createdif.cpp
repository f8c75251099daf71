// Placeholder until mode C lands.
#include "create/create.h"
#include "run/run.h"
int16_t createdif() { return 0; }
