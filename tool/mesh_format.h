// Which format a mesh file is in, and the reader and writer of each. The
// format comes from the file's extension and is confirmed by its first bytes;
// a mesh on standard input, or a file whose extension names no mesh format,
// is known by its bytes alone (OBJ when they show no other).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "minihost/mesh.h"
#include "tool/edit_trace.h"
#include "tool/gltf.h"
#include "tool/obj_read.h"
#include "tool/obj_write.h"
#include "tool/outputs.h"
#include "tool/progress.h"

namespace tool
{

// "OBJ", "PLY", ...: as messages name the format
std::string_view format_name(mesh_format format);

// The format an extension names (case aside: ".ply", ".PLY"), or none.
std::optional<mesh_format> format_of_name(std::string_view path);

// The format the first bytes show, or none when they show no format but
// OBJ's, which has no signature.
std::optional<mesh_format> format_of_bytes(std::string_view bytes);

// The format of a file named `path` (for messages: `name`) whose bytes are
// `bytes`. Throws input_error when the extension and the bytes disagree.
mesh_format format_of(std::string_view path, std::string_view bytes, const std::string &name);

// Reads a file of that format, as parse_obj does for OBJ: named `name` in
// messages, other files it names looked for in `folder`, the reading phase
// of `progress` advanced by the bytes parsed.
obj_file parse_mesh(mesh_format format, std::string bytes, std::string name, const std::string &folder = "",
                    phase_progress *progress = nullptr);

// A file beside the mesh that the edit changed (a `.gltf`'s buffer): its
// name relative to the mesh's folder, and its new bytes.
using side_file = gltf_side_file;

// Writes the edited mesh in the input's format: the input's bytes, with only
// the faces the command replaced written anew. The files beside it that the
// edit changed go to `sides`; without it such an edit is refused.
void write_mesh(const obj_file &input, const mesh &result, const edit_trace &edits, byte_sink &out,
                std::vector<side_file> *sides = nullptr);

// Adds to `outputs`, as files the run reads, the files the model names
// beside it (a `.gltf`'s buffers and images), so that no output replaces
// them; but for an edit in place (`output_path` the input itself), whose
// mesh output rewrites the changed ones.
void add_side_inputs(const obj_file &input, const std::string &input_path, const std::string &output_path,
                     output_set &outputs);

// Adds to `outputs` the files a mesh written to `mesh_out` needs beside it
// to open on its own (a `.gltf`'s buffers and images): those the edit
// changed (`changed`, from write_mesh) with their new bytes, beside the
// output under the names the model gives them. Written over its input, the
// model's changed files are rewritten in place; written to another folder,
// the files it names are copied there too. Beside its input under another
// name, the model would share the input's files: a change of one is refused
// there. `input_path` is the input as given.
void add_side_outputs(const obj_file &input, const std::string &input_path, const output &mesh_out,
                      std::vector<side_file> changed, output_set &outputs);

} // namespace tool
