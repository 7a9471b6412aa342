/*
 * Merges vertices whose positions have identical bits into one point: finite positions are sorted
 * by key, and each run of equal keys maps to its first vertex. The face table and the mesh are
 * then renumbered to the merged points. The face table keeps its old indices in file_points, and
 * point_origin gives each merged point's first vertex.
 */
#include "tool/weld.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>

namespace tool
{

bool welds_by_default(mesh_format format)
{
    return format == mesh_format::stl;
}

namespace
{

// a position's bits, with -0 as 0, so that equal positions have equal keys
std::array<uint64_t, 3> key_of(const vec3 &p)
{
    // Adding 0.0 turns -0.0 into +0.0.
    return {std::bit_cast<uint64_t>(p.x + 0.0), std::bit_cast<uint64_t>(p.y + 0.0), std::bit_cast<uint64_t>(p.z + 0.0)};
}

bool finite(const vec3 &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

void weld_points(obj_file &file)
{
    const size_t count = file.model.point_count();
    std::vector<std::array<uint64_t, 3>> keys(count);
    std::vector<uint32_t> order;
    order.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        const vec3 *p = file.model.point(uint32_t(i) + 1);
        if (!p)
            return; // the readers number their points from 1 without holes
        keys[i] = key_of(*p);
        // Non-finite positions stay out of the order and are never welded.
        if (finite(*p))
            order.push_back(uint32_t(i));
    }
    // equal positions side by side, the first vertex of each first
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        // Ties broken by index put each run's lowest vertex first, so first[i] never exceeds i.
        return keys[a] != keys[b] ? keys[a] < keys[b] : a < b;
    });
    std::vector<uint32_t> first(count);
    std::iota(first.begin(), first.end(), 0u);
    bool any = false;
    for (size_t k = 1; k < order.size(); ++k)
        if (keys[order[k]] == keys[order[k - 1]])
        {
            // For vertices 2, 5 and 9 at one position, first[5] and then first[9] take 2.
            first[order[k]] = first[order[k - 1]];
            any = true;
        }
    if (!any)
        return;

    // the welded points in the order of their first vertex
    std::vector<uint32_t> welded(count);
    std::vector<int> origin;
    for (size_t i = 0; i < count; ++i)
        if (first[i] == i)
        {
            // For four vertices with 3 at 1's position, first is 0 1 2 1, welded is 0 1 2 1 and
            // origin is 0 1 2.
            welded[i] = uint32_t(origin.size());
            origin.push_back(int(i));
        }
        else
            welded[i] = welded[first[i]];

    face_table &faces = file.faces;
    // Copied before the loop below overwrites the indices.
    faces.file_points = faces.points;
    for (int &point : faces.points)
        point = int(welded[size_t(point)]);

    mesh model;
    for (const std::string &surface : file.model.surfaces())
        model.surface(surface);
    for (int vertex : origin)
        model.add_point(*file.model.point(uint32_t(vertex) + 1));
    std::vector<uint32_t> ids;
    file.model.each_polygon([&](const polygon &p) {
        ids.clear();
        for (uint32_t id : p.points)
            ids.push_back(id >= 1 && id <= count ? welded[id - 1] + 1 : id);
        model.append_polygon(ids, p.type, p.surface, p.flags, p.id);
    });
    file.model = std::move(model);
    file.point_origin = std::move(origin);
}

} // namespace tool
