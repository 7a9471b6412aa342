// What each face of the input came to in a run, as the picture fills it and
// the page colours it: one classification for both, so that the two never
// tell a face apart differently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "minihost/mesh.h"
#include "tool/report/reasons.h"

namespace tool
{

// A face's kind; where a pair or a triangle has several reasons, the first
// in the summary's order names it. The order here is the legends'.
enum face_kind : uint8_t
{
    not_selected,
    selected_other, // selected, but not a triangle the command takes
    spun_fine,
    duplicate_edge,
    non_convex,
    opposite_winding,
    degenerate,
    opened_edge,
    mixed_surfaces,
    unpaired_taken,
    unpaired_free,
    unpaired_degenerate,        // of no area itself
    unpaired_beside_degenerate, // its neighbour or partner went to a pair with a degenerate triangle
    reverted,                   // spun by the command, put back by --revert
    face_kind_count,
};

face_kind kind_of(const spun_pair &pair);
face_kind kind_of(const unpaired_triangle &triangle);

// Each input face's kind, by face number from 1. `result` is the mesh as
// the run left it, its polygons numbered as the input's faces.
std::vector<face_kind> face_kinds(size_t faces, const mesh &result, const reasons &why);

} // namespace tool
