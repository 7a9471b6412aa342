// Writing the edited mesh: the input file copied line by line, with only the
// lines of the faces the command replaced written anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "minihost/mesh.h"
#include "tool/edit_trace.h"
#include "tool/obj_read.h"
#include "tool/outputs.h" // output_error

namespace tool
{

struct rewritten
{
    std::string text;
};

// Each replaced face's line holds the added polygon, its corners taking the
// texture coordinate and normal its point had in the removed face or, for
// the point the removed face lacks, in the partner; where both had the point
// with different attributes (a seam) the removed face's win. A face removed
// with nothing in its place loses its line; a polygon added with no place
// goes at the end.
rewritten rewrite_obj(const obj_file &input, const mesh &result, const edit_trace &edits);

// Writes through a temporary file beside the target, renamed into place, so
// that the target is either untouched or complete. Throws output_error.
void write_file_atomically(const std::string &path, std::string_view text);

} // namespace tool
