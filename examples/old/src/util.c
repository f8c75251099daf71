/* util.c - helpers shared by the calculator */
#include <stdio.h>
#include <stdlib.h>
#include "util.h"

int is_digit(char c)
{
    return c >= '0' && c <= '9';
}

void skip_blanks(const char **p)
{
    while (**p == ' ' || **p == '\t')
        (*p)++;
}

/* Reads digits with an optional fraction; leaves *p behind them. */
double parse_number(const char **p)
{
    double v = 0, scale = 1;
    while (is_digit(**p))
        v = v * 10 + (*(*p)++ - '0');
    if (**p == '.') {
        (*p)++;
        while (is_digit(**p)) {
            scale /= 10;
            v += (*(*p)++ - '0') * scale;
        }
    }
    return v;
}

void fail(const char *msg)
{
    fprintf(stderr, "calc: %s\n", msg);
    exit(1);
}
