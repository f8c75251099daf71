// Functions whose shifts by counts known only at run time are most of their work are
// built twice, the second time for processors with BMI2 (shifts by any register, no
// flags), and the processor picks one when the program is loaded.
#pragma once

#define KLONY_BMI2 __attribute__((target_clones("default", "bmi2")))
