// Reading and writing glTF 2.0: a `.gltf` (JSON text and the buffers it
// names) or a `.glb` (one file, its JSON and binary chunks). The triangles
// of the primitives of mode TRIANGLES are the faces, in file order: mesh by
// mesh, primitive by primitive, triangle by triangle. Each vertex of a
// primitive is a point of its own, at its position as stored (the mesh's
// own space: node transforms are not applied). A spin rewrites the six index
// slots of an indexed primitive's two triangles, or moves the six vertices'
// values of a primitive without indices, in place; every other byte stays.
#pragma once

#include <string>
#include <vector>

#include "tool/edit_trace.h"
#include "tool/formats/formats.h"
#include "tool/terminal/progress.h"

namespace tool
{

// the format's entry in the list of formats
extern const format_road gltf_road;
extern const format_road glb_road;

// Reads a glTF file of that format (gltf or glb) whose bytes are `bytes`;
// the buffers and images it names are looked for in `folder`. Throws
// input_error, naming the file, for a file that is no glTF 2.0, and for a
// primitive whose triangles are compressed.
mesh_file parse_gltf(mesh_format format, std::string bytes, std::string name, const std::string &folder,
                     phase_progress *progress = nullptr);

// The edited model: the file itself (the JSON of a `.gltf`, unchanged but
// for the data: URIs of changed buffers held inside it; the whole GLB with
// its binary chunk patched) to `out`, and the external buffer files the
// edit changed. Throws input_error, naming mesh and primitive, for an
// edited primitive whose bytes cannot be changed in place alone: sparse
// indices, or index data that another accessor reads too.
std::vector<side_file> write_gltf(const mesh_file &input, const mesh &result, const edit_trace &edits, byte_sink &out);

// The files a glTF model names beside it, by URI as written: its buffers
// and images held outside the file, whose URI is no data: URI and names no
// other place (no scheme, no absolute path).
std::vector<std::string> gltf_external_files(const mesh_file &input);

// The file name a relative URI stands for: its %XX escapes decoded.
std::string uri_path(const std::string &uri);

} // namespace tool
