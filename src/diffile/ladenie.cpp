/*
 * Defines the shared test switches; a reset assigns a fresh object, so every default returns.
 */
#include "diffile/ladenie.h"

Ladenie ladenie;

void ladenie_reset() {
    ladenie = Ladenie{};
}
