/*
 * Builds test meshes whose triangles share edges, points or whole corner sets in controlled ways,
 * including degenerate triangles, plus a check that a mesh names only points it has. Each
 * generator adds points first and then the polygons that name them by the ids add_point returns.
 * shuffled reorders only the polygons and keeps every point and polygon id, so results can still
 * be matched by id.
 */
#include "kit/generators.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace testing_support
{

using minihost::polygon;
using minihost::vec3;

mesh grid_mesh(int cols, int rows, double x0)
{
    mesh m;
    // points row by row: (col, row) has id row * (cols + 1) + col + 1
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= cols; ++c)
            m.add_point({x0 + c, double(r), 0.0});

    // at mirrors the id formula above: with cols 3, point (1, 1) is 1 * 4 + 1 + 1 = 6.
    auto at = [&](int c, int r) { return uint32_t(r * (cols + 1) + c + 1); };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
        {
            // each square split along its rising diagonal
            m.add_polygon({at(c, r), at(c + 1, r), at(c + 1, r + 1)});
            m.add_polygon({at(c, r), at(c + 1, r + 1), at(c, r + 1)});
        }
    return m;
}

mesh shuffled(const mesh &m, uint32_t seed)
{
    mesh out;
    // Points keep their ids, so the shuffled polygons still name the same points.
    for (uint32_t id : m.point_ids())
        out.add_point(*m.point(id), id);
    std::vector<polygon> polygons = m.polygon_list();
    // A fixed seed gives the same order on every run.
    std::shuffle(polygons.begin(), polygons.end(), std::mt19937(seed));
    for (const polygon &p : polygons)
        out.add_polygon(p.points(), p.type, m.surfaces()[p.surface], p.flags & POLYFLAG_SELECTED, p.id);
    return out;
}

namespace
{

// points on the unit circle in the plane y = 0, so that half lie at x < 0
vec3 on_circle(int k, int n)
{
    // The half-step offset keeps points off the angles k * 360 / n degrees: for n = 4 they sit at
    // 45, 135, 225 and 315 degrees, two on each side of x = 0.
    double angle = 2 * std::numbers::pi * (k + 0.5) / n;
    return {std::cos(angle), 0.0, std::sin(angle)};
}

} // namespace

mesh star_mesh(int n)
{
    mesh m;
    uint32_t centre = m.add_point({0, 1, 0});
    for (int k = 0; k < n; ++k)
    {
        uint32_t a = m.add_point(on_circle(2 * k, 2 * n));
        uint32_t b = m.add_point(on_circle(2 * k + 1, 2 * n));
        // Each triangle has its own two rim points and shares only the centre with the others, so
        // no two of these triangles share an edge.
        m.add_polygon({centre, a, b});
    }
    return m;
}

mesh copies_mesh(int n)
{
    mesh m;
    uint32_t a = m.add_point({-1, 0, 0}), b = m.add_point({1, 0, 0}), c = m.add_point({0, 1, 0});
    // Every triangle names the same three points, so any two are exact copies.
    for (int k = 0; k < n; ++k)
        m.add_polygon({a, b, c});
    return m;
}

mesh fan_mesh(int n)
{
    mesh m;
    uint32_t a = m.add_point({0, 0, 0}), b = m.add_point({0, 1, 0});
    for (int k = 0; k < n; ++k)
    {
        uint32_t p = m.add_point(on_circle(k, n));
        // All triangles share the edge from a to b, so each one shares an edge with every other.
        m.add_polygon({a, b, p});
    }
    return m;
}

mesh sliver_mesh(int n)
{
    mesh m;
    uint32_t a = m.add_point({-1, 0, 0}), b = m.add_point({2, 0, 0});
    for (int k = 0; k < n; ++k)
    {
        // The four shapes repeat ids in different positions, and the last names one point three
        // times; a and b lie on opposite sides of x = 0.
        switch (k % 4)
        {
        case 0:
            m.add_polygon({a, a, b});
            break;
        case 1:
            m.add_polygon({a, b, b});
            break;
        case 2:
            m.add_polygon({b, a, a});
            break;
        default:
            m.add_polygon({a, a, a});
            break;
        }
    }
    return m;
}

mesh builtin_mesh()
{
    // Three columns starting at x = -1.5 put the points at x = -1.5 to 1.5, symmetric about x = 0,
    // and give 12 triangles.
    return grid_mesh(3, 2, -1.5);
}

std::vector<std::string> check(const mesh &m, size_t expected_polygons)
{
    std::vector<std::string> problems;
    if (m.polygon_count() != expected_polygons)
        problems.push_back("polygon count " + std::to_string(m.polygon_count()) + ", expected " +
                           std::to_string(expected_polygons));
    // Every point a polygon names must exist in the mesh; each missing one adds a problem line.
    m.each_polygon(
        [&](const polygon &p)
        {
            for (uint32_t point : p.points())
                if (!m.point(point))
                    problems.push_back("polygon " + std::to_string(p.id) + " names missing point " +
                                       std::to_string(point));
        });
    return problems;
}

} // namespace testing_support
