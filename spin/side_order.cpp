#include "spin/spin.h"

// Where doubles are computed in SSE registers, the SSE control register
// (MXCSR) decides rounding, flush-to-zero, denormals-are-zero and which
// exceptions trap. It is read and written directly: fenv.h would tie the
// plug-in to the maths library.
// On x86 the sums must be made in SSE registers: x87 registers would neither
// round each addition to a double nor follow the mode switched below. A
// build that sums in x87 (-mfpmath=387, or a 32-bit target without -msse2)
// stops here, unless it is made to show what goes wrong then.
#if (defined(__i386__) || defined(__x86_64__)) && !defined(__SSE2_MATH__) && !defined(SPIN_X87_ON_PURPOSE)
#error "the side test needs SSE2 arithmetic on x86: build with -msse2 -mfpmath=sse"
#elif defined(_MSC_VER) && defined(_M_IX86) && (!defined(_M_IX86_FP) || _M_IX86_FP < 2)
#error "the side test needs SSE2 arithmetic on x86: build with /arch:SSE2"
#endif

#if defined(__SSE2_MATH__)
#include <xmmintrin.h>
#define SPIN_SSE_MODE 1

// all exceptions masked, round to nearest, no flush-to-zero, no
// denormals-are-zero, no flag raised
static const unsigned default_mxcsr = 0x1f80;
static const unsigned mxcsr_flags = 0x3f;
#endif

// The centroid's x is t / 3; the sign of t decides, so the product is never
// formed (it would underflow to zero for the smallest subnormal t). The two
// additions are made in this order, each rounded to a double: the build
// forbids contraction and excess precision.
//
// The host's thread may be in any floating-point mode, in which the sums
// could round the other way, lose a subnormal or trap on a NaN: a host in
// another mode than the default is switched to it for the sums and then
// handed its register back whole, sticky flags included. A host already in
// the default mode pays one register read and sees the sums raise their
// flags, as its own arithmetic would: a second read, after the sums, waits
// for them to finish and would double the phase's own cost.
static bool sum_is_positive(double x1, double x2, double x3)
{
#if SPIN_SSE_MODE
    unsigned host_mxcsr = _mm_getcsr();
    bool switched = (host_mxcsr & ~mxcsr_flags) != default_mxcsr;
    if (switched)
        _mm_setcsr(default_mxcsr);
    // Neither compiler orders arithmetic against the register, and GCC
    // orders reads of it only against code that touches memory: the sums
    // take their operands from this barrier, after the switch...
    __asm__ volatile("" : "+x"(x1), "+x"(x2), "+x"(x3) : : "memory");
#endif

    double s = x1 + x2;
    double t = s + x3;
    int positive = t > 0.0;

#if SPIN_SSE_MODE
    // ...and hand their outcome to this one, before the restore
    __asm__ volatile("" : "+r"(positive) : : "memory");
    if (switched)
        _mm_setcsr(host_mxcsr);
#endif
    return positive;
}

// Only the x coordinates are read, through the host in the host's own mode.
static bool on_positive_side(mesh_edit *op, polygon_id polygon)
{
    const polygon_record *record = op->polygon_info(op->state, polygon);
    if (!record || !record->points)
        return false;

    // the point ids are read from the record just before each call that
    // needs them: the record stays valid until the next polygon_info
    const point_record *point = op->point_info(op->state, record->points[0]);
    if (!point)
        return false;
    double x1 = point->position[0];

    point = op->point_info(op->state, record->points[1]);
    if (!point)
        return false;
    double x2 = point->position[0];

    point = op->point_info(op->state, record->points[2]);
    if (!point)
        return false;
    double x3 = point->position[0];

    return sum_is_positive(x1, x2, x3);
}

void order_sides(const spin_data *d, polygon_id *sortpolys, int32_t *sortflag, int32_t *positive_count)
{
    // first pass: the positive side, in collection order
    for (int32_t i = 0; i < d->count; ++i)
    {
        if (on_positive_side(d->op, d->polygons[i]))
        {
            sortpolys[*positive_count] = d->polygons[i];
            *positive_count += 1;
            sortflag[i] = 1;
        }
    }

    // second pass: the rest, decided by the flags alone
    int32_t out = *positive_count;
    for (int32_t i = 0; i < d->count; ++i)
    {
        if (!sortflag[i])
            sortpolys[out++] = d->polygons[i];
    }
}
