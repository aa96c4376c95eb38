// The C library's scalar functions, out of reach of the vector variants that
// vector_math.h declares in the batch projections' source units.
#include <cmath>

double cal_exact_atan2(double y, double x) { return std::atan2(y, x); }
double cal_exact_sin(double angle) { return std::sin(angle); }
double cal_exact_cos(double angle) { return std::cos(angle); }
double cal_exact_tan(double angle) { return std::tan(angle); }
