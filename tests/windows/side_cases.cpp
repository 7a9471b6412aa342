// The side test's rounding cases, run whole through the DLL in every
// floating-point mode a host's thread may be in: the command must decide
// each as in the default mode, raise no trap, meet the host's own mode in
// every call it makes into the host, and hand the mode back. A DLL whose sums
// run in x87 registers decides some cases the other way.
#include <xmmintrin.h>

#include <cmath>
#include <iomanip>
#include <iterator>

#include "kit/cases.h"
#include "kit/side_cases.h"
#include "plugin_under_test.h"

namespace
{

// The command as the host starts it, with every call it makes into the host
// passing through here first, which notes whether the SSE control register
// holds the host's mode (its sticky flags aside).
namespace watch
{

unsigned host_mode = 0;
int calls = 0, in_other_mode = 0;
activate_fn command = nullptr;
service_lookup_fn host_lookup = nullptr;
command_record *host_command = nullptr;
command_record command_seen{};
mesh_edit *host_edit = nullptr;
mesh_edit edit_seen{};

void note()
{
    ++calls;
    if ((_mm_getcsr() & ~mxcsr_sticky_flags) != (host_mode & ~mxcsr_sticky_flags))
        ++in_other_mode;
}

void *lookup(const char *name, int32_t use)
{
    note();
    return host_lookup(name, use);
}

void end_edit(void *state, int32_t error_code, int32_t mode)
{
    note();
    host_edit->end_edit(state, error_code, mode);
}

int32_t scan_polygons(void *state, scan_callback_fn callback, void *context, int32_t mode)
{
    note();
    return host_edit->scan_polygons(state, callback, context, mode);
}

const point_record *point_info(void *state, point_id point)
{
    note();
    return host_edit->point_info(state, point);
}

const polygon_record *polygon_info(void *state, polygon_id polygon)
{
    note();
    return host_edit->polygon_info(state, polygon);
}

int32_t remove_polygon(void *state, polygon_id polygon)
{
    note();
    return host_edit->remove_polygon(state, polygon);
}

polygon_id add_polygon(void *state, uint32_t type, const void *zero, const void *surface, int32_t point_count,
                       const point_id *points)
{
    note();
    return host_edit->add_polygon(state, type, zero, surface, point_count, points);
}

mesh_edit *begin_edit(int32_t a, int32_t b, int32_t c)
{
    note();
    host_edit = host_command->begin_edit(a, b, c);
    if (!host_edit)
        return nullptr;
    edit_seen = *host_edit;
    edit_seen.end_edit = end_edit;
    edit_seen.scan_polygons = scan_polygons;
    edit_seen.point_info = point_info;
    edit_seen.polygon_info = polygon_info;
    edit_seen.remove_polygon = remove_polygon;
    edit_seen.add_polygon = add_polygon;
    return &edit_seen;
}

int32_t activate(int32_t unused, service_lookup_fn lookup_fn, command_record *record)
{
    host_lookup = lookup_fn;
    host_command = record;
    command_seen = *record;
    command_seen.begin_edit = begin_edit;
    return command(unused, lookup, &command_seen);
}

} // namespace watch

// Triangle 1 takes the case's x values; triangle 2 shares its edge 1-3 and
// lies on no side (its x sum is a NaN in every mode). They pair with 1 as
// the first member, and the pair spins in the front arrangement exactly when
// triangle 1 is on the positive side.
minihost::mesh case_mesh(const double (&x)[3])
{
    minihost::mesh m;
    m.add_point({x[0], 0, 0}, 1);
    m.add_point({x[1], 1, 0}, 2);
    m.add_point({x[2], 1, 1}, 3);
    m.add_point({NAN, 0, 1}, 4);
    m.add_polygon({1, 2, 3}, POLYTYPE_FACE, "A", true, 1);
    m.add_polygon({1, 3, 4}, POLYTYPE_PTCH, "B", true, 2);
    return m;
}

// the triangles a run leaves, ids aside: which arrangement it took
std::vector<std::vector<uint32_t>> arrangement(const minihost::host &host)
{
    std::vector<std::vector<uint32_t>> triangles;
    for (const minihost::polygon &p : host.current().polygon_list())
        triangles.emplace_back(p.points().begin(), p.points().end());
    return triangles;
}

} // namespace

CASE(every_rounding_case_decides_as_in_the_default_mode_in_every_mode)
{
    // the two arrangements, from runs with x values far from any rounding
    auto spun = [](const double(&x)[3])
    {
        minihost::host host(case_mesh(x));
        host.run(windows_tests::loaded_command());
        return arrangement(host);
    };
    const auto front = spun({1, 1, 1}), rear = spun({-1, -1, -1});
    CHECK(front != rear);

    const unsigned default_csr = fp_modes[0].csr;
    watch::command = windows_tests::loaded_command();
    for (const fp_mode &mode : fp_modes)
    {
        int decided = 0;
        for (const side_case &c : side_cases)
        {
            minihost::mesh m = case_mesh(c.x);
            minihost::host host(m);
            watch::host_mode = mode.csr;
            watch::calls = watch::in_other_mode = 0;

            _mm_setcsr(mode.csr);
            int32_t result = host.run(watch::activate);
            unsigned after = _mm_getcsr();
            _mm_setcsr(default_csr);

            bool ok = windows_tests::oracle_holds(m, host, result, c.name);
            ok = CHECK(arrangement(host) == (c.positive ? front : rear)) && ok;
            ok = CHECK(watch::calls > 10) && CHECK_EQ(watch::in_other_mode, 0) && ok;
            ok = CHECK_EQ(after, mxcsr_wanted_after(mode, after)) && ok;
            decided += ok ? 1 : 0;
            if (!ok)
                std::cout << "    mode: " << mode.name << std::hex << " (MXCSR " << mode.csr << ", after the run "
                          << after << std::dec << "), case: " << c.name << "\n";
        }
        std::cout << "    " << std::left << std::setw(42) << mode.name << decided << " of " << std::size(side_cases)
                  << " cases as in the default mode, the host's mode kept for it\n";
    }
}
