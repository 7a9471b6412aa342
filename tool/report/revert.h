// --revert: the host's policy on the command's result. After the command's
// edit, the pairs spun with any of the named reasons are put back as they
// were, in one pass over the result; the command itself is not asked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "minihost/mesh.h"
#include "tool/edit_trace.h"
#include "tool/formats/obj/obj_read.h"
#include "tool/report/reasons.h"

namespace tool
{

// The reasons a --revert list names; empty when none was given.
struct revert_set
{
    std::vector<bool spun_pair::*> flags;
    bool empty() const { return flags.empty(); }
    bool takes(const spun_pair &pair) const;
};

// Reads "duplicate,non-convex,winding" (the text summary's names or the
// JSON's keys, any mix). Throws usage_error for an unknown or missing name,
// listing the valid ones.
revert_set parse_revert(std::string_view list);

// Puts the two input faces of each pair of `why` that `which` takes back in
// `result`, with their own ids, type, material and selection, in place of
// the two triangles the command made of them, and takes the pairs out of
// `edits`, so that the file is written with the faces' own lines. Returns
// those pairs as `why` judged them.
std::vector<spun_pair> revert_pairs(const mesh_file &input, mesh &result, edit_trace &edits, const reasons &why,
                                    const revert_set &which);

} // namespace tool
