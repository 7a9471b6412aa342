/*
 * Works out a mesh file's format from its extension and its leading bytes, then routes reading and
 * writing to that format's road, an entry of function pointers in one table. road_of is the single
 * lookup that every other function here goes through. The remaining functions deal with the files
 * a model names beside itself. They register those files as inputs so no output replaces them.
 * They also decide, for a given output, whether each such file is rewritten in place, refused, or
 * copied next to the output.
 */
#include "tool/formats/formats.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tool/formats/gltf/gltf.h"
#include "tool/formats/obj/obj_write.h"
#include "tool/formats/off/off.h"
#include "tool/formats/ply/ply.h"
#include "tool/formats/stl/stl.h"

namespace tool
{

namespace
{

// Every format, in the order their signatures are tried: a binary STL's
// header may begin with any word, so it is judged by its size before OFF's
// first word is; OBJ has no signature and comes first, a glTF's `{` last.
const format_road *const roads[] = {
    &obj_road, &ply_road, &glb_road, &stl_road, &off_road, &gltf_road,
};

} // namespace

const format_road &road_of(mesh_format format)
{
    // A linear scan is enough for a handful of formats; a format left out of the table is a logic
    // error, not an input error.
    for (const format_road *road : roads)
        if (road->format == format)
            return *road;
    throw std::logic_error("no road for a format");
}

std::string_view format_name(mesh_format format)
{
    return road_of(format).name;
}

bool welds_by_default(mesh_format format)
{
    return road_of(format).welds;
}

std::optional<mesh_format> format_of_name(std::string_view path)
{
    // Only the part after the last '/' is searched for a dot, so a dot in a folder name is not
    // read as an extension: "v1.2/model" has none.
    size_t slash = path.find_last_of('/');
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = file.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    // The extension is lower-cased before comparison, so "X.PLY" and "x.ply" both match a road
    // whose extension is "ply"; an extension matching no road gives none, as no dot does.
    std::string extension(file.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const format_road *road : roads)
        if (extension == road->extension)
            return road->format;
    return std::nullopt;
}

std::optional<mesh_format> format_of_bytes(std::string_view bytes)
{
    // A fixed three-byte prefix is stripped first, so a text file that begins with it is still
    // judged by what follows. The roads' shows functions are then asked in table order, and the
    // first match wins.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    for (const format_road *road : roads)
        if (road->shows && road->shows(bytes))
            return road->format;
    return std::nullopt;
}

mesh_format format_of(std::string_view path, std::string_view bytes, const std::string &name)
{
    // Both judgements are made up front because every branch below compares them.
    std::optional<mesh_format> by_name = format_of_name(path);
    std::optional<mesh_format> by_bytes = format_of_bytes(bytes);
    // OBJ has no signature: a file whose bytes show no other format is one
    if (!by_name)
        return by_bytes.value_or(mesh_format::obj);
    // Name and bytes agree. A differing by_bytes means the content clearly shows another format,
    // which is refused rather than guessed at.
    if (by_bytes == by_name)
        return *by_name;
    if (by_bytes)
        throw input_error(name + ": the name says " + std::string(format_name(*by_name)) + " but the content is " +
                          std::string(format_name(*by_bytes)) + ": rename the file to match its content");
    // The name stands alone only for formats whose readers can judge an unsigned file themselves:
    // an OFF that begins with its counts reaches the OFF reader. Other formats named but not shown
    // are refused.
    if (road_of(*by_name).named_alone)
        return *by_name;
    throw input_error(name + ": the name says " + std::string(format_name(*by_name)) +
                      " but the content does not begin as such a file does: not a " +
                      std::string(format_name(*by_name)) + " file");
}

mesh_file parse_mesh(mesh_format format, std::string bytes, std::string name, const std::string &folder,
                     phase_progress *progress)
{
    return road_of(format).read(std::move(bytes), std::move(name), folder, progress);
}

void write_mesh(const mesh_file &input, const mesh &result, const edit_trace &edits, byte_sink &out,
                std::vector<side_file> *sides)
{
    // The writer runs before the check, so a format that changes files beside the model is refused
    // only after its main bytes have been written to out. Without sides, any non-empty change list
    // throws input_error.
    std::vector<side_file> changed = road_of(input.format).write(input, result, edits, out);
    if (!changed.empty() && !sides)
        throw input_error(input.name + ": the edit changes files beside the model, which this output cannot take");
    if (sides)
        *sides = std::move(changed);
}

namespace
{

bool read_whole(const std::filesystem::path &path, std::string &bytes)
{
    // Reading through streambuf iterators leaves the stream's state as the open left it. The
    // result is therefore false when the file could not be opened.
    std::ifstream file(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return file || file.eof();
}

bool same_file(const std::string &a, const std::string &b)
{
    std::error_code error;
    // With an error code, a path that does not exist, such as an output not yet written, compares
    // as a different file instead of throwing.
    return std::filesystem::equivalent(a, b, error);
}

} // namespace

void add_side_inputs(const mesh_file &input, const std::string &input_path, const std::string &output_path,
                     output_set &outputs)
{
    const format_road &road = road_of(input.format);
    if (!road.named_files)
        return;
    std::filesystem::path folder = std::filesystem::path(input_path).parent_path();
    // An empty output path means no output, so the named files are registered as plain inputs.
    // Only when the output is the input itself are they passed with in_place set.
    bool in_place = !output_path.empty() && same_file(input_path, output_path);
    // Each URI is percent-decoded by uri_path and taken relative to the input's folder, so
    // "tex%20a.png" is registered as folder/"tex a.png".
    for (const std::string &uri : road.named_files(input))
        outputs.add_input((folder / uri_path(uri)).string(), "the file " + uri + " the model names", in_place);
}

std::vector<std::string> add_side_outputs(const mesh_file &input, const std::string &input_path, const output &mesh_out,
                                          std::vector<side_file> changed, output_set &outputs,
                                          const std::set<std::string> *written_by_batch)
{
    std::vector<std::string> added;
    const format_road &road = road_of(input.format);
    if (!road.named_files)
        return added;
    namespace fs = std::filesystem;
    // A format without named_files, or a model that names no file, needs nothing beside its
    // output.
    std::vector<std::string> named = road.named_files(input);
    if (named.empty())
        return added;
    const std::string &out = mesh_out.name();
    std::error_code error;
    // "-" writes the model to a stream, which has nowhere to put side files. Unchanged side files
    // are fine, but a changed one is refused.
    if (out == "-")
    {
        if (!changed.empty())
            throw output_error("-o -: the edit changes " + changed.front().uri +
                               ", a file beside the model, which a "
                               "stream cannot carry: write the model to a file");
        return added;
    }
    fs::path in_folder = fs::path(input_path).parent_path(), out_folder = fs::path(out).parent_path();
    // An empty parent becomes ".", so "model.gltf" and "./model.gltf" resolve to the same folder
    // when compared.
    auto resolved = [](const fs::path &folder) { return fs::weakly_canonical(folder.empty() ? "." : folder); };
    bool in_place = same_file(input_path, out);
    bool same_folder = resolved(in_folder) == resolved(out_folder);
    // Writing over the input rewrites only the changed side files, where the model already finds
    // them; unchanged ones are left untouched.
    if (in_place)
    {
        // the model's own files, rewritten where they are
        for (side_file &file : changed)
        {
            added.push_back((in_folder / uri_path(file.uri)).string());
            outputs.add(added.back(), "-o", true).write(file.bytes);
        }
        return added;
    }
    // Beside the input under another name, the output finds the input's own side files already.
    // Any change would alter what the input reads too, so it is refused.
    if (same_folder)
    {
        if (!changed.empty())
            throw output_error(out + " would share " + changed.front().uri + " with its input " + input_path +
                               ", which the edit changes: write the model to another folder (its files are "
                               "written beside it) or over its input");
        return added;
    }
    for (const std::string &uri : named)
    {
        std::string path = uri_path(uri);
        // a file the input names but lacks is lacking beside the copy too
        if (!fs::exists(in_folder / path, error))
            continue;
        // A changed file is matched by its URI as the model writes it, not by the decoded path;
        // its new bytes are used instead of the input's copy.
        auto edited = std::find_if(changed.begin(), changed.end(), [&](const side_file &f) { return f.uri == uri; });
        std::string bytes;
        if (edited != changed.end())
            bytes = edited->bytes;
        else if (!read_whole(in_folder / path, bytes))
            throw output_error((in_folder / path).string() + ": cannot read it to copy it beside " + out);
        fs::path target = out_folder / path;
        // A batch may have already written a file at this canonical path. Identical bytes, such as
        // a texture two models share, are skipped. Different bytes throw before this model writes
        // anything here.
        if (written_by_batch && written_by_batch->contains(fs::weakly_canonical(target, error).string()))
        {
            std::string there;
            if (read_whole(target, there) && there == bytes)
                continue;
            throw output_error(target.string() + ": an earlier file of this batch wrote other bytes under that "
                                                 "name, which this model names beside it too: nothing written; run "
                                                 "it into another folder");
        }
        added.push_back(target.string());
        outputs.add(added.back(), "-o").write(bytes);
    }
    return added;
}

} // namespace tool
