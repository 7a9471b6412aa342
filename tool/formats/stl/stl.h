// STL, ASCII and binary: read into a mesh_file (facet n is face n, each with
// three vertices of its own, welded by the run), and written as the input's
// bytes with only the records of the replaced facets rewritten in place.
#pragma once

#include "minihost/mesh.h"
#include "tool/edit_trace.h"
#include "tool/formats/formats.h"
#include "tool/terminal/progress.h"

namespace tool
{

// the format's entry in the list of formats
extern const format_road stl_road;

// Reads an STL file, named `name` in messages. Throws input_error for a
// binary file whose size disagrees with its triangle count, an ASCII line
// that is not what its place asks, or a file of no facets.
mesh_file parse_stl(std::string bytes, std::string name, phase_progress *progress = nullptr);

// The input's bytes, each replaced facet's normal and vertices written anew:
// the normal of the new triangle, each vertex as the old facet that held the
// slot wrote it at that position (else its partner). A binary record keeps
// its attribute bytes; an ASCII facet keeps its indentation and line ends.
void write_stl(const mesh_file &input, const mesh &result, const edit_trace &edits, byte_sink &out);

} // namespace tool
