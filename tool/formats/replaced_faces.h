// Which new polygon takes which replaced face's place, as every format's
// writer needs it: a writer copies the file and writes anew only the records
// of the faces the command replaced, each with the polygon that took its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "minihost/mesh.h"
#include "tool/edit_trace.h"
#include "tool/formats/obj/obj_read.h"

namespace tool
{

// What becomes of each face's record.
enum face_fate : uint8_t
{
    kept,
    dropped,  // its face removed with nothing in its place
    placed,   // the new polygon's points are in `new_points` at the face's corners
    looked_up // the new polygon has another number of points: found in the mesh
};

// The replaced faces, by face: which replacement took each one's place and
// the new points, gathered in edit order (the order in which the mesh holds
// the added polygons), so that the writing reads them in file order.
struct replaced_faces
{
    // by face: for a looked_up face its index into edit_trace::replaced,
    // for another replaced face its pair's other face (from 1; 0 for none),
    // so that the writing, in file order, reads the trace at random only
    // for the rare polygon of another size
    std::vector<uint32_t> link;
    std::vector<uint8_t> fates; // by face, face_fate
    std::vector<uint32_t> new_points;

    replaced_faces(const mesh_file &input, const mesh &result, const edit_trace &edits);

    // the points (ids, from 1) of the polygon in face f's place; f is not kept
    // and not dropped
    std::span<const uint32_t> points(const face_table &faces, size_t f, const mesh &result,
                                     const edit_trace &edits) const;
    // the face (from 0) of the replaced face f's pair, or size_t(-1) for none
    size_t partner(const face_table &faces, size_t f, const edit_trace &edits) const;
};

// Where a new polygon's corner at point `id` comes from: the corner (an
// index into the face table's corners) of that point in face `own` or, for
// the point `own` lacks, in its partner; where both hold it, own's wins.
// uint32_t(-1) when neither holds it.
uint32_t source_corner(const face_table &faces, uint32_t id, size_t own, size_t partner);

// The file's vertex (from 0) that a new polygon's corner at point `id` names:
// that of its source corner where it has one, else, the points being welded,
// the first vertex at the point's position, else the point's own.
int file_vertex(const mesh_file &input, uint32_t id, size_t own, size_t partner);

} // namespace tool
