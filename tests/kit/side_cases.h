// Triangles whose side of x = 0 is decided by double rounding: the x of
// their three points, in the order the triangle lists them. Shared by every
// build that runs the side test, so that each runs exactly these cases.
#ifndef TESTS_SUPPORT_SIDE_CASES_H
#define TESTS_SUPPORT_SIDE_CASES_H

#include <math.h>

struct side_case
{
    const char *name;
    double x[3];
    int positive; // 1: the centroid is on the positive side
};

static const side_case side_cases[] = {
    {"centroid on the plane", {-1.0, 1.0, 0.0}, 0},
    {"negative zero", {-0.0, 0.0, 0.0}, 0},
    {"1 lost in the first sum", {1e16, 1.0, -1e16}, 0},
    {"large first two cancel", {-1e16, 1e16, 1.0}, 1},
    {"NaN", {NAN, 0.0, 0.0}, 0},
    {"NaN last", {1.0, 1.0, NAN}, 0},
    {"opposite infinities", {INFINITY, -INFINITY, 0.0}, 0},
    {"first sum overflows", {1e308, 1e308, -1.0}, 1},
    {"smallest subnormal", {0x1p-1074, 0.0, 0.0}, 1},
    {"negative smallest subnormal", {-0x1p-1074, 0.0, 0.0}, 0},
};

// Floating-point modes a host's thread may be in, as SSE control register
// (MXCSR) values: the cases above must be decided in each as in the first,
// without a trap, and the host's callbacks must meet the host's own mode.
struct fp_mode
{
    const char *name; // a test name: letters, digits, underscores
    unsigned csr;
};

static const fp_mode fp_modes[] = {
    {"default", 0x1f80}, // all exceptions masked, round to nearest
    {"default_sticky_flags_set", 0x1fbf},
    {"round_down", 0x3f80},
    {"round_up", 0x5f80},
    {"round_toward_zero", 0x7f80},
    {"flush_to_zero", 0x9f80},
    {"denormals_are_zero", 0x1fc0},
    {"flush_and_denormals_zero", 0x9fc0},
    {"flush_and_denormals_zero_sticky_flags_set", 0x9fff},
    {"invalid_unmasked", 0x1f00},
    {"all_exceptions_unmasked", 0x0000},
};

static const unsigned mxcsr_sticky_flags = 0x3f;

// The register the host should hold after side ordering, given the one it
// holds: a host in another mode than the default gets its register back
// exactly; one in the default mode is not switched, and the sums' flags
// join its own.
inline unsigned mxcsr_wanted_after(const fp_mode &mode, unsigned after)
{
    bool in_default_mode = (mode.csr & ~mxcsr_sticky_flags) == fp_modes[0].csr;
    return in_default_mode ? mode.csr | (after & mxcsr_sticky_flags) : mode.csr;
}

#endif
