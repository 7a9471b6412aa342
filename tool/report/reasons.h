// Why each selected triangle was or was not spun, found by the host alone:
// from the mesh it read, the mesh the command left and the order of the
// command's removals and additions. The command is not asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "minihost/mesh.h"
#include "tool/edit_trace.h"
#include "tool/formats/obj/obj_read.h"
#include "tool/terminal/progress.h"

namespace tool
{

// A pair whose shared edge was spun. Faces are numbered from 1 in the
// input's order and in the output's; points as the `v` lines.
struct spun_pair
{
    uint32_t number = 0;        // its place in the order the command spun the pairs, from 1
    uint32_t faces[2]{};        // the two faces replaced, lower number first
    uint32_t output[2]{};       // the faces in their places in the output, 0 for none
    uint32_t old_diagonal[2]{}; // the points of the shared edge
    uint32_t new_diagonal[2]{}; // the points of the edge that replaced it

    bool duplicate_edge = false;   // another face of the result has the new diagonal too
    bool non_convex = false;       // a new triangle faces against the quadrilateral (or edge-on), or one is flat
    bool opposite_winding = false; // the two faces ran their shared edge the same way
    bool degenerate = false;       // one of the two faces has no area: a point repeated, or its points in a line
    bool opened_edge = false;      // a third face shared the old diagonal: it stayed, bordering fewer faces
    bool mixed_surfaces = false;   // the two faces had different materials
    bool seams = false;            // a new corner of it is a seam corner
};

// Whether a pair damaged the mesh (duplicate, non-convex, winding,
// degenerate, opened edge), rather than only moving a border (surfaces,
// seams), which is information. Every flag of damage belongs here: it
// decides which pairs the picture frames and numbers.
bool is_problem(const spun_pair &pair);

// A selected triangle that the command took but did not spin.
struct unpaired_triangle
{
    uint32_t face = 0, output = 0;
    bool neighbour_taken = false; // a selected triangle sharing an edge with it went to another pair
    bool degenerate = false;      // it has no area itself
    // not degenerate itself, it lost its neighbour to a pair with a degenerate
    // triangle, or was paired with one itself
    bool degenerate_neighbour = false;
    // the face the command paired it with but did not spin, 0 for none: one
    // of the two repeats a point and lists nothing the other lacks
    uint32_t partner = 0;

    bool no_neighbour() const { return !neighbour_taken && partner == 0; }
};

// A corner of a new triangle whose point the old pair gave two texture
// coordinates or normals: it took one of them.
struct seam_corner
{
    uint32_t face = 0, output = 0; // the place of the new triangle
    uint32_t point = 0;
};

struct reasons
{
    std::vector<spun_pair> pairs; // by their lower face number
    std::vector<unpaired_triangle> unpaired;
    std::vector<seam_corner> seams;
    // pairs the host put back after the command (--revert), as they were
    // judged before; by their lower face number
    std::vector<spun_pair> reverted;

    size_t count(bool spun_pair::*flag) const;
    size_t count(bool unpaired_triangle::*flag) const;
    size_t neighbour_taken() const { return count(&unpaired_triangle::neighbour_taken); }
    // the unpaired triangles with no selected neighbour the command could pair them with
    size_t no_neighbour() const;
};

// What a kind of spun pair means for the mesh, for the text, the JSON and
// the picture alike.
struct pair_reason
{
    const char *key;   // its JSON name
    const char *label; // its short name on a summary line
    bool spun_pair::*flag;
    const char *what; // after the count of pairs: "pairs whose ..."
    const char *hint;
};
extern const pair_reason pair_reasons[6];

// the same for the unpaired triangles next to a taken one, those with no
// neighbour at all, those of no area and those beside a degenerate pair,
// and for seams
struct count_hint
{
    const char *key, *label, *what, *hint;
};
extern const count_hint taken_hint, no_neighbour_hint, degenerate_unpaired_hint, degenerate_neighbour_hint, seam_hint;

// The number of each input face in the output, 0 where a face was dropped,
// as rewrite_obj places them: by index from 0, one past the last face.
std::vector<uint32_t> output_numbers(size_t faces, const mesh &result, const edit_trace &edits);

// Looks at a finished run. `result` is the mesh as the command left it, its
// polygons numbered as the input's faces and its points as the `v` lines.
// Pairs the host put back since (`reverted`, no longer in `edits`) are kept
// as they are given: their faces count as paired, not as left unpaired.
// `progress`, when given, advances by one for each of its reason_steps and
// a stop asked on the way throws run_stopped.
reasons find_reasons(const mesh_file &input, const mesh &result, const edit_trace &edits,
                     std::vector<spun_pair> reverted = {}, phase_progress *progress = nullptr);
inline constexpr uint64_t reason_steps = 6;

} // namespace tool
