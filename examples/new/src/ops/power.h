/* power.h - the ^ operator */
#ifndef POWER_H
#define POWER_H

double power(double base, double exponent);

#endif
