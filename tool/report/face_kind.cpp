/*
 * Classifies each input face by what a run made of it. face_kinds fills a table by face number in
 * passes, each later pass overwriting earlier ones: selected polygons of the result, then spun
 * pairs' faces, then reverted pairs, then unpaired triangles.
 */
#include "tool/report/face_kind.h"

namespace tool
{

face_kind kind_of(const spun_pair &pair)
{
    // The first flag set in this order names the pair, so a pair both degenerate and
    // mixed_surfaces counts as degenerate; with no flag set it is spun_fine.
    return pair.duplicate_edge     ? duplicate_edge
           : pair.non_convex       ? non_convex
           : pair.opposite_winding ? opposite_winding
           : pair.degenerate       ? degenerate
           : pair.opened_edge      ? opened_edge
           : pair.mixed_surfaces   ? mixed_surfaces
                                   : spun_fine;
}

face_kind kind_of(const unpaired_triangle &triangle)
{
    // a triangle paired by the command and left unspun, beside none of
    // these, is only selected
    return triangle.degenerate             ? unpaired_degenerate
           : triangle.degenerate_neighbour ? unpaired_beside_degenerate
           : triangle.neighbour_taken      ? unpaired_taken
           : triangle.no_neighbour()       ? unpaired_free
                                           : selected_other;
}

std::vector<face_kind> face_kinds(size_t faces, const mesh &result, const reasons &why)
{
    // Slot 0 is unused because faces count from 1; a face no pass touches stays not_selected.
    std::vector<face_kind> kinds(faces + 1, not_selected);
    result.each_polygon(
        [&](const polygon &p)
        {
            // Polygons numbered above the input's face count are skipped.
            if (p.id <= faces && (p.flags & POLYFLAG_SELECTED))
                kinds[p.id] = selected_other;
        });
    for (const spun_pair &p : why.pairs)
        for (uint32_t f : p.faces)
            kinds[f] = kind_of(p);
    // This runs after the spun pairs, so reverted overrides any kind they gave.
    for (const spun_pair &p : why.reverted)
        for (uint32_t f : p.faces)
            kinds[f] = reverted;
    for (const unpaired_triangle &t : why.unpaired)
        kinds[t.face] = kind_of(t);
    return kinds;
}

} // namespace tool
