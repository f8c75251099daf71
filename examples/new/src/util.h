/* util.h - helpers shared by the calculator */
#ifndef UTIL_H
#define UTIL_H

double parse_number(const char **p);
void skip_blanks(const char **p);
int is_digit(char c);
void fail(const char *msg);

#endif
