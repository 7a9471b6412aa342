// Welding: the vertices of a file at exactly the same position become one
// point of the command's mesh, so that faces a format (or an exporter) gave
// points of their own share their edges. Each corner still knows the vertex
// the file gave it (face_table::file_points), which the writers put back
// and the reasons compare to find seams.
#pragma once

#include "tool/formats/mesh_file.h"

namespace tool
{

// Makes the model one point a distinct position (a coordinate of -0 the same
// as 0; a point with a coordinate that is not finite is never welded), the
// points numbered in the order of their first vertex, and every polygon on
// the welded points, its id, type, surface and flags kept. Leaves the file
// as it is when no two vertices share a position.
void weld_points(mesh_file &file);

} // namespace tool
