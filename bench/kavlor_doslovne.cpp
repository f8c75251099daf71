// The kavlor program with the literal encoder of mode C: the baseline of bench/kavlor.sh.
#include "create/create.h"
#include "diffile/ladenie.h"
#include "main.h"
#include "run/run.h"

int main(int argc, char **argv) {
    ladenie.doslovne = 1;
    return kavlor(argc, argv) & 0xFF;
}
