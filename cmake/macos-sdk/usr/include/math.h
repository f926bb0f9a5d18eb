// Minimal <math.h> for the macOS cross build of the module.
#ifndef COMBVANE_SDK_MATH_H
#define COMBVANE_SDK_MATH_H

#ifdef __cplusplus
extern "C" {
#endif

// Neither type is widened, matching targets that evaluate float and double without extra
// precision.
typedef float float_t;
typedef double double_t;

#define HUGE_VAL __builtin_huge_val()
#define HUGE_VALF __builtin_huge_valf()
#define INFINITY __builtin_inff()
#define NAN __builtin_nanf("")

// The builtins accept float and double alike, so no library function has to be linked.
#define isnan(x) __builtin_isnan(x)
#define isinf(x) __builtin_isinf(x)
#define isfinite(x) __builtin_isfinite(x)
#define signbit(x) __builtin_signbit(x)

#define M_E 2.71828182845904523536028747135266250
#define M_LN2 0.693147180559945309417232121458176568
#define M_LN10 2.30258509299404568401799145468436421
#define M_PI 3.14159265358979323846264338327950288

// No C++ overloads: a float passed to exp is widened and computed in double, so float code needs
// the f form.
double exp(double x);
float expf(float x);
double log(double x);
float logf(float x);
double pow(double x, double y);
float powf(float x, float y);
double sqrt(double x);
float sqrtf(float x);
double fabs(double x);
float fabsf(float x);
double floor(double x);
float floorf(float x);
double ceil(double x);
float ceilf(float x);

#ifdef __cplusplus
}
#endif

#endif
