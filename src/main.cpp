#include "run/run.h"

int main(int argc, char **argv) { return kavlor(argc, argv) & 0xFF; }
