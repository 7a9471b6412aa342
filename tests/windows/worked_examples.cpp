// The command's worked examples, run whole through the DLL, each judged by
// the oracle and held to the calls it names.
#include <cmath>
#include <string>
#include <vector>

#include "kit/cases.h"
#include "kit/meshes.h"
#include "plugin_under_test.h"

using lines = std::vector<std::string>;

namespace
{

// the last n lines of the log
lines last(const lines &log, size_t n)
{
    return lines(log.end() - std::ptrdiff_t(std::min(n, log.size())), log.end());
}

// the unit square of triangles 11 (101 102 103, FACE, S1) and 12 (101 103
// 104, PTCH, S2), its lower left corner at x0
minihost::mesh square_at(double x0)
{
    minihost::mesh m;
    m.add_point({x0, 0, 0}, 101);
    m.add_point({x0 + 1, 0, 0}, 102);
    m.add_point({x0 + 1, 1, 0}, 103);
    m.add_point({x0, 1, 0}, 104);
    m.add_polygon({101, 102, 103}, POLYTYPE_FACE, "S1", true, 11);
    m.add_polygon({101, 103, 104}, POLYTYPE_PTCH, "S2", true, 12);
    return m;
}

} // namespace

CASE(square_spins_its_diagonal_front_on_the_positive_side_and_rear_on_the_other)
{
    struct example
    {
        const char *name;
        minihost::mesh mesh;
        lines spin; // edge spin's calls, then the end of the edit
    };
    const example examples[] = {
        {"x from 1 to 2: front arrangement",
         square_at(1),
         {"polygon_info 11", "polygon_info 12", "remove_polygon 12", "add_polygon PTCH 0 S2 3 102 103 104",
          "remove_polygon 11", "add_polygon FACE 0 S1 3 104 101 102", "lookup \"Info Messages\" 2", "end_edit 0 2"}},
        {"x from -9 to -8: rear arrangement",
         square_at(-9),
         {"polygon_info 11", "polygon_info 12", "remove_polygon 12", "add_polygon PTCH 0 S2 3 102 104 101",
          "remove_polygon 11", "add_polygon FACE 0 S1 3 104 102 103", "lookup \"Info Messages\" 2", "end_edit 0 2"}},
    };
    for (const example &e : examples)
    {
        minihost::host host(e.mesh);
        int32_t result = host.run(windows_tests::loaded_command());
        windows_tests::oracle_holds(e.mesh, host, result, e.name);
        if (!CHECK(last(host.log(), e.spin.size()) == e.spin))
            std::cout << "    " << e.name << "\n";
    }
}

CASE(side_ordering_reads_in_collection_order_and_puts_the_positive_side_first)
{
    // T1 to T5 with the x values (-1, 0, 0), (1, 2, 0), (-1, 1, 0),
    // (0.5, 0, 0), (NaN, 0, 0): T2 and T4 on the positive side. T1 and T3
    // share the edge a-b, T4 and T5 the edge f-g, so that the order and
    // the count decide which pair spins first and in which arrangement:
    //
    //   T1 a b c   T2 p q r   T3 a d b   T4 e f g   T5 h f g
    minihost::mesh m;
    const uint32_t a = m.add_point({-1, 0, 0}), b = m.add_point({0, 0, 0}), c = m.add_point({0, 1, 0});
    const uint32_t d = m.add_point({1, 1, 0});
    const uint32_t p = m.add_point({1, 5, 0}), q = m.add_point({2, 5, 0}), r = m.add_point({0, 6, 0});
    const uint32_t e = m.add_point({0.5, 3, 0}), f = m.add_point({0, 3, 0}), g = m.add_point({0, 4, 0});
    const uint32_t h = m.add_point({NAN, 3, 0});
    const uint32_t t1 = m.add_polygon({a, b, c}), t2 = m.add_polygon({p, q, r}), t3 = m.add_polygon({a, d, b});
    const uint32_t t4 = m.add_polygon({e, f, g}), t5 = m.add_polygon({h, f, g});

    minihost::host host(m);
    int32_t result = host.run(windows_tests::loaded_command());
    windows_tests::oracle_holds(m, host, result, "five triangles");

    lines reads;
    for (auto [t, points] :
         {std::pair{t1, std::vector{a, b, c}}, {t2, {p, q, r}}, {t3, {a, d, b}}, {t4, {e, f, g}}, {t5, {h, f, g}}})
    {
        reads.push_back("polygon_info " + std::to_string(t));
        for (uint32_t point : points)
            reads.push_back("point_info " + std::to_string(point));
    }
    const lines &log = host.log();
    auto scan = std::find(log.begin(), log.end(), "scan_polygons 1");
    CHECK(log.end() - scan > 20 && lines(scan + 1, scan + 21) == reads);

    // T4 + T5 first, in the front arrangement; T1 + T3 second, in the rear
    lines removed;
    for (const std::string &line : log)
        if (line.starts_with("remove_polygon "))
            removed.push_back(line.substr(15));
    CHECK((removed == lines{std::to_string(t5), std::to_string(t4), std::to_string(t3), std::to_string(t1)}));
}
