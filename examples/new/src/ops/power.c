/* power.c - the ^ operator */
#include <math.h>
#include "../util.h"
#include "power.h"

double power(double base, double exponent)
{
    /* Tested first, because pow would return an infinity for 0 ^ -1. */
    if (base == 0 && exponent < 0)
        fail("division by zero in ^");
    return pow(base, exponent);
}
