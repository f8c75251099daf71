// Elsewhere each function is built once.
#pragma once

#define KLONY_BMI2
