// The picture of a run, as SVG: the mesh before and after, side by side,
// each face shaded by the angle it makes with the view and drawn back to
// front, with the spun diagonals, the pairs that went wrong by reason and
// numbered, the triangles left unpaired, the seam corners and a legend.
#pragma once

#include <cstddef>
#include <string>

#include "minihost/mesh.h"
#include "tool/edit_trace.h"
#include "tool/formats/obj/obj_read.h"
#include "tool/report/reasons.h"
#include "tool/terminal/progress.h"

namespace tool
{

// Where the picture is seen from. `automatic` looks along the axis in which
// the selected triangles are flattest, from the side most of them face.
// OBJ meshes mostly stand with y up: the four sides keep y up.
enum class picture_view
{
    automatic,
    front,  // from +z
    back,   // from -z
    left,   // from -x
    right,  // from +x
    top,    // from +y
    bottom, // from -y
};

// What the panels frame. `problems` frames the pairs that damaged the mesh,
// or the selection when there are none.
enum class picture_zoom
{
    problems,
    selection,
    all,
};

struct picture_options
{
    picture_view view = picture_view::automatic;
    picture_zoom zoom = picture_zoom::problems;
};

// The picture has one size whatever the mesh, in pixels.
inline constexpr int picture_width = 1200;
inline constexpr int picture_height = 770; // five rows of legend below the panels

// At most about this many faces a panel: above it the framed part of the
// mesh is drawn simplified, which keeps the file small and the triangles
// large enough to see.
inline constexpr size_t picture_faces = 3000;

// At most this many problem pairs carry their number, the first ones by it.
inline constexpr size_t picture_labels = 50;

// `result` and `edits` as for find_reasons. `progress`, when given, is
// moved as the drawing goes (by reach(), the phase begun by the caller);
// a stop asked throws run_stopped{"drawing"}.
std::string svg_picture(const mesh_file &input, const mesh &result, const edit_trace &edits, const reasons &why,
                        const picture_options &options = {}, phase_progress *progress = nullptr);

} // namespace tool
