// Reading a Wavefront OBJ file into the stand-in host's mesh, in one pass
// over its lines, keeping each face's line, corners and the group, object,
// material and smoothing group in force on it.
#pragma once

#include <string>

#include "tool/formats/mesh_file.h"
#include "tool/terminal/progress.h"

namespace tool
{

// Reads and checks a file; materials are looked for beside it. Throws
// input_error for a missing, unreadable, empty or malformed file.
mesh_file read_obj(const std::string &path);

// The same for text already in memory, named `name` in messages; material
// files named by `mtllib` are looked for in material_dir. The reading phase
// of `progress`, when given, advances by the bytes parsed, and a stop asked
// on the way throws run_stopped.
mesh_file parse_obj(std::string text, std::string name, const std::string &material_dir = "",
                    phase_progress *progress = nullptr);

// The built-in mesh as OBJ text, so that it takes the same road as a file.
std::string builtin_obj();

} // namespace tool
