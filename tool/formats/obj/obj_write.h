// Writing the edited mesh: the input file copied as byte ranges, with only
// the lines of the faces the command replaced written anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "minihost/mesh.h"
#include "tool/edit_trace.h"
#include "tool/formats/formats.h"
#include "tool/formats/obj/obj_read.h"
#include "tool/outputs/outputs.h" // output_error

namespace tool
{

// the format's entry in the list of formats
extern const format_road obj_road;

// Each replaced face's line holds the added polygon, its corners taking the
// texture coordinate and normal its point had in the removed face or, for
// the point the removed face lacks, in the partner; where both had the point
// with different attributes (a seam) the removed face's win. Indices are
// written as the removed face wrote them: relative where it did and the
// line they name comes before, absolute otherwise, with the empty slots it
// wrote (`f 1/ 2/ 3/`); its indentation and a comment after it, glued to
// its data or not, stay. A face removed with nothing in its place loses its
// line; a polygon added with no place goes at the end.
void write_obj(const mesh_file &input, const mesh &result, const edit_trace &edits, byte_sink &out);

// the same as text
std::string rewrite_obj(const mesh_file &input, const mesh &result, const edit_trace &edits);

} // namespace tool
