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
    std::vector<std::array<uint64_t, 3>> keys(count);
    std::vector<bool> weldable(count);
    for (size_t i = 0; i < count; ++i)
    {
        const vec3 *p = file.model.point(uint32_t(i) + 1);
        if (!p)
            return; // the readers number their points from 1 without holes
        keys[i] = key_of(*p);
        weldable[i] = finite(*p);
    }
    // each vertex's first at its position, found in an open-addressed table
    // of vertex numbers (+1; 0 is free) twice as large as there are vertices
    size_t size = 16;
    while (size < 2 * count)
        size *= 2;
    std::vector<uint32_t> table(size, 0);
    std::vector<uint32_t> first(count);
    bool any = false;
    for (size_t i = 0; i < count; ++i)
    {
        first[i] = uint32_t(i);
        if (!weldable[i])
            continue;
        const std::array<uint64_t, 3> &k = keys[i];
        for (size_t slot = size_t(hash_of(k)) & (size - 1);; slot = (slot + 1) & (size - 1))
        {
            if (table[slot] == 0)
            {
                table[slot] = uint32_t(i) + 1;
                break;
            }
            if (keys[table[slot] - 1] == k)
            {
                first[i] = table[slot] - 1;
                any = true;
                break;
            }
        }
    }
    if (!any)
        return;

    // the welded points in the order of their first vertex
    std::vector<uint32_t> welded(count);
    std::vector<int> origin;
    for (size_t i = 0; i < count; ++i)
        if (first[i] == i)
        {
            welded[i] = uint32_t(origin.size());
            origin.push_back(int(i));
        }
        else
            welded[i] = welded[first[i]];

    face_table &faces = file.faces;
    faces.file_points = faces.points;
    for (int &point : faces.points)
        point = int(welded[size_t(point)]);

    mesh model;
    for (const std::string &surface : file.model.surfaces())
        model.surface(surface);
    for (int vertex : origin)
        model.add_point(*file.model.point(uint32_t(vertex) + 1));
    std::vector<uint32_t> ids;
    file.model.each_polygon(
        [&](const polygon &p)
        {
            ids.clear();
            for (uint32_t id : p.points)
                ids.push_back(id >= 1 && id <= count ? welded[id - 1] + 1 : id);
            model.append_polygon(ids, p.type, p.surface, p.flags, p.id);
        });
    file.model = std::move(model);
    file.point_origin = std::move(origin);
}

} // namespace tool
