/*
 * Records, for each input face, what the edits did to it and where its new corners and partner
 * face are found. The constructor sorts every replacement into dropped, looked_up or placed, and
 * untouched faces stay kept. points and partner read these results back, and source_corner and
 * file_vertex map point ids, which count from 1, to the input file's corners and vertices.
 */
#include "tool/formats/replaced_faces.h"

#include <algorithm>

namespace tool
{

replaced_faces::replaced_faces(const mesh_file &input, const mesh &result, const edit_trace &edits)
    : link(input.faces.size(), 0), fates(input.faces.size(), kept)
{
    const face_table &faces = input.faces;
    for (size_t k = 0; k < edits.replaced.size(); ++k)
    {
        const edit_trace::replacement &r = edits.replaced[k];
        // Face numbers in the trace count from 1; zero and out-of-range numbers are skipped.
        if (r.removed < 1 || r.removed > faces.size())
            continue;
        size_t f = r.removed - 1;
        // link holds the partner's 1-based number, or 0 for none; for looked_up faces it holds the
        // replacement's index instead.
        link[f] = r.partner >= 1 && r.partner <= faces.size() ? r.partner : 0;
        const polygon *added = r.added ? result.find(r.added) : nullptr;
        if (!added)
        {
            fates[f] = dropped;
            continue;
        }
        if (added->points().size() != faces.corner_count(f))
        {
            fates[f] = looked_up;
            link[f] = uint32_t(k);
            continue;
        }
        // new_points mirrors faces.points and is sized only when the first polygon is placed.
        if (new_points.empty())
            new_points.resize(faces.points.size());
        std::copy(added->points().begin(), added->points().end(), new_points.begin() + faces.first(f));
        fates[f] = placed;
    }
}

std::span<const uint32_t> replaced_faces::points(const face_table &faces, size_t f, const mesh &result,
                                                 const edit_trace &edits) const
{
    if (fates[f] == placed)
        return std::span<const uint32_t>(new_points).subspan(faces.first(f), faces.corner_count(f));
    return result.find(edits.replaced[link[f]].added)->points();
}

size_t replaced_faces::partner(const face_table &faces, size_t f, const edit_trace &edits) const
{
    uint32_t other = link[f];
    if (fates[f] == looked_up)
        other = edits.replaced[other].partner;
    // E.g. a link of 5 gives face 4, and 0 gives size_t(-1).
    return other >= 1 && other <= faces.size() ? other - 1 : size_t(-1);
}

uint32_t source_corner(const face_table &faces, uint32_t id, size_t own, size_t partner)
{
    for (size_t face : {own, partner})
        if (face < faces.size())
            for (uint32_t k = faces.first(face), e = faces.end(face); k < e; ++k)
                if (uint32_t(faces.points[k]) + 1 == id)
                    return k;
    return uint32_t(-1);
}

int file_vertex(const mesh_file &input, uint32_t id, size_t own, size_t partner)
{
    // In an unwelded file ids map straight to vertices, so id 3 is vertex 2. A welded file prefers
    // a matching corner's vertex, then point_origin.
    if (!input.welded())
        return int(id) - 1;
    if (uint32_t k = source_corner(input.faces, id, own, partner); k != uint32_t(-1))
        return input.faces.at(k).point;
    return id >= 1 && id <= input.point_origin.size() ? input.point_origin[id - 1] : int(id) - 1;
}

} // namespace tool
