// The formats the tool reads and writes, each a road of its own in a folder
// beside this file, registered in formats.cpp's list: how it is named and
// known by its first bytes, its reader and its writer. The format of a file
// comes from its extension and is confirmed by its first bytes; a mesh on
// standard input, or a file whose extension names no mesh format, is known
// by its bytes alone (OBJ when they show no other).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "minihost/mesh.h"
#include "tool/edit_trace.h"
#include "tool/formats/mesh_file.h"
#include "tool/outputs/outputs.h"
#include "tool/terminal/progress.h"

namespace tool
{

// A file beside the mesh that the edit changed (a `.gltf`'s buffer): its
// name relative to the mesh's folder (a URI, as the model names it), and its
// new bytes.
struct side_file
{
    std::string uri;
    std::string bytes;
};

// What the run needs of a format. A new format is a folder with its reader,
// its writer and its road, and one line in formats.cpp's list.
struct format_road
{
    mesh_format format;
    std::string_view name;      // as messages name it: "PLY"
    std::string_view extension; // lower case, without the dot: "ply"
    // Whether these first bytes show the format; null for a format without
    // a signature (OBJ). The roads are asked in the list's order.
    bool (*shows)(std::string_view bytes);
    // Whether a file named for the format whose bytes show no format goes
    // to the reader, which judges it (a signature that is not sure: an OFF
    // may begin with its counts, a binary STL cut short has the wrong size).
    bool named_alone;
    // Whether its points are welded without --weld (see weld.h): a format
    // that gives every face points of its own.
    bool welds;
    // Reads a file, named `name` in messages, the files it names looked for
    // in `folder`, the reading phase of `progress` advanced by the bytes
    // parsed. Throws input_error naming the file and the line or offset.
    mesh_file (*read)(std::string bytes, std::string name, const std::string &folder, phase_progress *progress);
    // Writes the edited mesh: the input's bytes, with only the records of
    // the faces the command replaced written anew; returns the files beside
    // it that the edit changed.
    std::vector<side_file> (*write)(const mesh_file &input, const mesh &result, const edit_trace &edits,
                                    byte_sink &out);
    // The files the model names beside it (by URI as written), which a copy
    // elsewhere needs; null when the format names none.
    std::vector<std::string> (*named_files)(const mesh_file &input);
};

// A road's reader and writer for a format whose files name no others: its
// reader needs no folder, its writer changes nothing beside the file.
template <mesh_file (*parse)(std::string, std::string, phase_progress *)>
mesh_file read_alone(std::string bytes, std::string name, const std::string &, phase_progress *progress)
{
    return parse(std::move(bytes), std::move(name), progress);
}
template <void (*write)(const mesh_file &, const mesh &, const edit_trace &, byte_sink &)>
std::vector<side_file> write_alone(const mesh_file &input, const mesh &result, const edit_trace &edits, byte_sink &out)
{
    write(input, result, edits, out);
    return {};
}

// the road of a format
const format_road &road_of(mesh_format format);

// Whether a format's files are welded without --weld: an STL file gives every
// facet three vertices of its own, so it shares no edge unwelded; the others
// share their vertices and split them only where a seam asks it.
bool welds_by_default(mesh_format format);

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
mesh_file parse_mesh(mesh_format format, std::string bytes, std::string name, const std::string &folder = "",
                     phase_progress *progress = nullptr);

// Writes the edited mesh in the input's format: the input's bytes, with only
// the faces the command replaced written anew. The files beside it that the
// edit changed go to `sides`; without it such an edit is refused.
void write_mesh(const mesh_file &input, const mesh &result, const edit_trace &edits, byte_sink &out,
                std::vector<side_file> *sides = nullptr);

// Adds to `outputs`, as files the run reads, the files the model names
// beside it (a `.gltf`'s buffers and images), so that no output replaces
// them; but for an edit in place (`output_path` the input itself), whose
// mesh output rewrites the changed ones.
void add_side_inputs(const mesh_file &input, const std::string &input_path, const std::string &output_path,
                     output_set &outputs);

// Adds to `outputs` the files a mesh written to `mesh_out` needs beside it
// to open on its own (a `.gltf`'s buffers and images): those the edit
// changed (`changed`, from write_mesh) with their new bytes, beside the
// output under the names the model gives them. Written over its input, the
// model's changed files are rewritten in place; written to another folder,
// the files it names are copied there too. Beside its input under another
// name, the model would share the input's files: a change of one is refused
// there. `input_path` is the input as given.
// In a batch, `written_by_batch` holds the files (canonical paths) that its
// earlier files wrote: one of them holding other bytes than this model's
// file of that name is refused (output_error), rather than written over;
// one holding the same bytes (a texture the models share) is left as it is.
// Returns the paths it added.
std::vector<std::string> add_side_outputs(const mesh_file &input, const std::string &input_path, const output &mesh_out,
                                          std::vector<side_file> changed, output_set &outputs,
                                          const std::set<std::string> *written_by_batch = nullptr);

} // namespace tool
