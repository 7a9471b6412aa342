/*
 * Parses a --revert list into the spun_pair flags it names, and puts back the input faces of each
 * spun pair carrying one of them. revert_pairs takes a finished reasons, rebuilds the taken pairs'
 * faces in the result from the input face table, then drops those pairs from the edit trace.
 */
#include "tool/report/revert.h"

#include <algorithm>

#include "host/host.h"
#include "tool/selection.h"

namespace tool
{

bool revert_set::takes(const spun_pair &pair) const
{
    // A pair is taken when any named flag is set on it; an empty set takes none.
    return std::any_of(flags.begin(), flags.end(), [&](bool spun_pair::*flag) { return pair.*flag; });
}

revert_set parse_revert(std::string_view list)
{
    revert_set set;
    auto add = [&](bool spun_pair::*flag)
    {
        if (std::find(set.flags.begin(), set.flags.end(), flag) == set.flags.end())
            set.flags.push_back(flag);
    };
    // Running to at <= size makes an empty list, or a trailing comma, yield an empty name, which
    // is refused below.
    for (size_t at = 0; at <= list.size();)
    {
        size_t comma = std::min(list.find(',', at), list.size());
        std::string_view name = list.substr(at, comma - at);
        at = comma + 1;
        bool known = false;
        // A name given twice still adds its flag once.
        for (const pair_reason &r : pair_reasons)
            if (name == r.label || name == r.key)
                add(r.flag), known = true;
        // Seams are matched apart from pair_reasons, and only by their label.
        if (name == seam_hint.label)
            add(&spun_pair::seams), known = true;
        if (known)
            continue;
        // Each reason by its label, with its key in brackets where the two differ.
        std::string valid;
        for (const pair_reason &r : pair_reasons)
            valid += std::string(r.label) +
                     (std::string_view(r.label) == r.key ? "" : " (" + std::string(r.key) + ")") + ", ";
        valid += seam_hint.label;
        throw usage_error(
            "--revert " + std::string(list) + ": " +
            (name.empty() ? std::string("a name is missing") : "\"" + std::string(name) + "\" is no reason") +
            "; the reasons of a spun pair are " + valid);
    }
    return set;
}

std::vector<spun_pair> revert_pairs(const mesh_file &input, mesh &result, edit_trace &edits, const reasons &why,
                                    const revert_set &which)
{
    std::vector<spun_pair> reverted;
    for (const spun_pair &p : why.pairs)
        if (which.takes(p))
            reverted.push_back(p);
    if (reverted.empty())
        return reverted;
    std::vector<uint32_t> numbers;
    for (const spun_pair &p : reverted)
        numbers.push_back(p.number);
    std::sort(numbers.begin(), numbers.end());

    const face_table &faces = input.faces;
    std::vector<uint32_t> ids;
    for (const edit_trace::replacement &r : edits.replaced)
    {
        // Only a taken pair's replacements whose removed face is a 1-based input face are undone.
        if (!std::binary_search(numbers.begin(), numbers.end(), r.pair) || r.removed < 1 || r.removed > faces.size())
            continue;
        // the triangle in the face's place carries the face's type and material
        uint32_t type = POLYTYPE_FACE, surface = 0;
        // With no added triangle, or none left in the result, the face returns as POLYTYPE_FACE
        // with surface 0.
        if (const polygon *added = r.added ? result.find(r.added) : nullptr)
        {
            type = added->type, surface = added->surface;
            result.remove_polygon(added->id);
        }
        ids.clear();
        // The table counts points from 0, the mesh from 1: point 4 becomes id 5.
        for (int point : faces.points_of(r.removed - 1))
            ids.push_back(uint32_t(point) + 1);
        // the command took only selected faces
        result.append_polygon(ids, type, surface, POLYFLAG_SELECTED, r.removed);
    }
    // Done after the loop, which reads these pairs' replacements from the trace.
    edits.drop_pairs(numbers);
    return reverted;
}

} // namespace tool
