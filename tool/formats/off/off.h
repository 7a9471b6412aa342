// Reading and writing OFF files (ASCII; OFF and its prefixed forms COFF,
// NOFF, STOFF...) by a reader of our own, which keeps where each face's line
// lies so that the writer changes only the index numbers of the faces the
// command replaced.
#pragma once

#include <string>

#include "minihost/mesh.h"
#include "tool/edit_trace.h"
#include "tool/formats/formats.h"
#include "tool/terminal/progress.h"

namespace tool
{

// the format's entry in the list of formats
extern const format_road off_road;

// Reads an OFF file named `name` in messages: point n is the n-th vertex
// line, face n the n-th face line of three corners or more (a face's
// line_begin is where its count is). Throws input_error naming the line.
mesh_file parse_off(std::string bytes, std::string name, phase_progress *progress = nullptr);

// The input's bytes with only the index numbers of the replaced faces'
// lines rewritten; a colour after them, the blanks and comments stay.
void write_off(const mesh_file &input, const mesh &result, const edit_trace &edits, byte_sink &out);

} // namespace tool
