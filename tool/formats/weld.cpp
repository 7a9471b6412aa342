#include "tool/formats/weld.h"

#include <array>
#include <bit>
#include <cmath>

namespace tool
{

namespace
{

// a position's bits, with -0 as 0, so that equal positions have equal keys
std::array<uint64_t, 3> key_of(const vec3 &p)
{
    return {std::bit_cast<uint64_t>(p.x + 0.0), std::bit_cast<uint64_t>(p.y + 0.0), std::bit_cast<uint64_t>(p.z + 0.0)};
}

// a coordinate's bits mixed into every bit of the hash: the low bits of a
// float's are zero for round numbers
uint64_t mixed(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

uint64_t hash_of(const std::array<uint64_t, 3> &k)
{
    return mixed(k[0] ^ mixed(k[1] ^ mixed(k[2])));
}

bool finite(const vec3 &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

void weld_points(mesh_file &file)
{
    const size_t count = file.model.point_count();
    mesh &model = file.model;
    for (size_t i = 0; i < count; ++i)
        if (!model.point(uint32_t(i) + 1))
            return; // the readers number their points from 1 without holes
    auto key = [&](size_t vertex) { return key_of(*model.point(uint32_t(vertex) + 1)); };

    // Each vertex's first at its position, found in an open-addressed table
    // of vertex numbers (+1; 0 is free) a half larger than there are
    // vertices; the positions are read from the mesh. A vertex's point is
    // its first's: the points come in the order of their first vertex.
    std::vector<uint32_t> table(count + count / 2 + 16, 0);
    std::vector<uint32_t> welded(count + 1, 0); // by vertex (from 1): its point (from 1)
    std::vector<int> origin;                    // by point (from 0): its first vertex (from 0)
    bool any = false;
    for (size_t i = 0; i < count; ++i)
    {
        auto own_point = [&]
        {
            origin.push_back(int(i));
            welded[i + 1] = uint32_t(origin.size());
        };
        if (!finite(*model.point(uint32_t(i) + 1)))
        {
            own_point();
            continue;
        }
        const std::array<uint64_t, 3> k = key(i);
        // the hash's high bits, scaled to the table (of fewer than 2^32 slots)
        size_t slot = size_t((hash_of(k) >> 32) * table.size() >> 32);
        for (;; slot = slot + 1 == table.size() ? 0 : slot + 1)
        {
            if (table[slot] == 0)
            {
                table[slot] = uint32_t(i) + 1;
                own_point();
                break;
            }
            if (key(table[slot] - 1) == k)
            {
                welded[i + 1] = welded[table[slot]];
                any = true;
                break;
            }
        }
    }
    std::vector<uint32_t>().swap(table);
    if (!any)
        return;

    face_table &faces = file.faces;
    faces.file_points = faces.points;
    for (int &point : faces.points)
        point = int(welded[size_t(point) + 1] - 1);
    std::vector<vec3> points(origin.size());
    for (size_t p = 0; p < origin.size(); ++p)
        points[p] = *model.point(uint32_t(origin[p]) + 1);
    model.renumber_points(welded, points);
    origin.shrink_to_fit();
    file.point_origin = std::move(origin);
}

} // namespace tool
