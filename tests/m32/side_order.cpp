// The side test of the 32-bit build on the same rounding cases as the 64-bit
// tests, in every floating-point mode a host's thread may be in: a build that
// kept excess precision or contracted the sum into an FMA would decide some
// of them the other way, and so would a command that ran in the host's mode.
#include <xmmintrin.h>

#include "kit/cases.h"
#include "kit/side_cases.h"
#include "spin/spin.h"

namespace
{

// A host edit holding one triangle of the points 1, 2, 3, serving the two
// reads side ordering makes and noting the SSE control register each meets.
struct one_triangle
{
    mesh_edit edit{};
    point_id points[3] = {point_id(1), point_id(2), point_id(3)};
    polygon_record polygon{};
    point_record point{};
    const double *x = nullptr;
    unsigned seen[4] = {};
    int calls = 0;

    explicit one_triangle(const double *xs) : x(xs)
    {
        edit.state = this;
        edit.polygon_info = [](void *state, polygon_id) -> const polygon_record *
        {
            one_triangle &t = *static_cast<one_triangle *>(state);
            t.note_mode();
            t.polygon.point_count = 3;
            t.polygon.points = t.points;
            return &t.polygon;
        };
        edit.point_info = [](void *state, point_id id) -> const point_record *
        {
            one_triangle &t = *static_cast<one_triangle *>(state);
            t.note_mode();
            t.point.position[0] = t.x[reinterpret_cast<uintptr_t>(id) - 1];
            return &t.point;
        };
    }

    void note_mode()
    {
        if (calls < 4)
            seen[calls] = _mm_getcsr();
        ++calls;
    }
};

} // namespace

CASE(rounding_decides_the_side_as_the_sum_in_point_order_in_every_mode)
{
    const unsigned default_csr = fp_modes[0].csr;
    for (const fp_mode &mode : fp_modes)
    {
        for (const side_case &c : side_cases)
        {
            one_triangle host(c.x);
            polygon_id polygons[1] = {polygon_id(1)};
            spin_data d{&host.edit, 1, polygons, 0};
            polygon_id sortpolys[1] = {};
            int32_t sortflag[1] = {0};
            int32_t positive_count = 0;
            _mm_setcsr(mode.csr);
            order_sides(&d, sortpolys, sortflag, &positive_count);
            unsigned after = _mm_getcsr();
            _mm_setcsr(default_csr);

            bool ok = CHECK_EQ(positive_count, c.positive) && CHECK_EQ(sortflag[0], c.positive);
            ok = CHECK_EQ(host.calls, 4) && ok;
            for (unsigned seen : host.seen)
                ok = CHECK_EQ(seen, mode.csr) && ok;
            ok = CHECK_EQ(after, mxcsr_wanted_after(mode, after)) && ok;
            if (!ok)
                std::cout << "    mode: " << mode.name << std::hex << " (MXCSR " << mode.csr << ", after the phase "
                          << after << std::dec << "), case: " << c.name << "\n";
        }
    }
}
