/* main.c - the calculator: one expression per line */
#include <stdio.h>
#include <string.h>
#include "util.h"
#include "ops/power.h"

/* Declared ahead because factor calls back into it for a bracketed expression. */
static double expr(const char **p);

/* Reads one operand and leaves *p just behind it; the levels above rely on that to find their
   operator. */
static double factor(const char **p)
{
    double v;
    skip_blanks(p);
    if (**p == '(') {
        (*p)++;
        v = expr(p);
        skip_blanks(p);
        if (**p != ')')
            fail("missing )");
        (*p)++;
        return v;
    }
    if (**p == '-') {
        (*p)++;
        /* The sign binds tighter than ^, as it is taken before power_level looks for one: -2^2 is
           (-2)^2, which gives 4. */
        return -factor(p);
    }
    if (strncmp(*p, "PI", 2) == 0) {
        *p += 2;
        return 3.14159265358979;
    }
    if (strncmp(*p, "E", 1) == 0) {
        *p += 1;
        return 2.71828182845905;
    }
    if (!is_digit(**p))
        fail("number expected");
    return parse_number(p);
}

/* a ^ b ^ c is a ^ (b ^ c) */
static double power_level(const char **p)
{
    double v = factor(p);
    skip_blanks(p);
    if (**p == '^') {
        (*p)++;
        /* Recursing for the right side groups from the right: 2^3^2 becomes 2^9, 512. */
        return power(v, power_level(p));
    }
    return v;
}

/* Folds into v from left to right, so 8/4/2 is 2/2, 1. */
static double term(const char **p)
{
    double v = power_level(p);
    for (;;) {
        skip_blanks(p);
        if (**p == '*') {
            (*p)++;
            v *= power_level(p);
        } else if (**p == '/') {
            (*p)++;
            v /= power_level(p);
        } else {
            return v;
        }
    }
}

static double expr(const char **p)
{
    double v = term(p);
    for (;;) {
        skip_blanks(p);
        if (**p == '+') {
            (*p)++;
            v += term(p);
        } else if (**p == '-') {
            (*p)++;
            v -= term(p);
        } else {
            /* Any other character ends the expression unread, which leaves a closing bracket for
               factor to check. */
            return v;
        }
    }
}

int main(void)
{
    char line[256];
    while (fgets(line, sizeof line, stdin)) {
        const char *p = line;
        printf("%g\n", expr(&p));
    }
    return 0;
}
