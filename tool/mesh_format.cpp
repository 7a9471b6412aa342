/*
 * Decides which mesh format a file is in by weighing its extension against the signature in its
 * first bytes, and hands reading and writing to that format's reader and writer. format_of
 * combines format_of_name and format_of_bytes, falls back to OBJ when the name shows no format,
 * and refuses a name and content that disagree. parse_mesh and write_mesh only dispatch on the
 * format; the glTF writer can also return buffer files beside the model that the edit changed.
 * add_side_inputs and add_side_outputs register those neighbouring files with the output set, so
 * that no output replaces a file the run reads and a model written elsewhere still finds its
 * buffers.
 */
#include "tool/mesh_format.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tool/gltf.h"
#include "tool/off.h"
#include "tool/ply.h"
#include "tool/stl.h"

namespace tool
{

std::string_view format_name(mesh_format format)
{
    switch (format)
    {
    case mesh_format::obj:
        return "OBJ";
    case mesh_format::ply:
        return "PLY";
    case mesh_format::off:
        return "OFF";
    case mesh_format::stl:
        return "STL";
    case mesh_format::gltf:
        return "glTF";
    case mesh_format::glb:
        return "GLB";
    }
    // Reached only for a value outside the enumerators, which is then named as OBJ.
    return "OBJ";
}

std::optional<mesh_format> format_of_name(std::string_view path)
{
    // Only the part after the last '/' is searched for a dot, so "dir.v2/mesh" has no extension.
    // For example, "a/B.PLY" gives "B.PLY", then "ply" once lowered, then PLY; a name ending in
    // "." gives an empty extension and no format.
    size_t slash = path.find_last_of('/');
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = file.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    std::string extension(file.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    static constexpr std::pair<std::string_view, mesh_format> extensions[] = {
        {"obj", mesh_format::obj}, {"ply", mesh_format::ply},   {"off", mesh_format::off},
        {"stl", mesh_format::stl}, {"gltf", mesh_format::gltf}, {"glb", mesh_format::glb}};
    for (const auto &[name, format] : extensions)
        if (extension == name)
            return format;
    return std::nullopt;
}

namespace
{

bool starts_with_line(std::string_view bytes, std::string_view word)
{
    if (bytes.substr(0, word.size()) != word)
        return false;
    // The word must be the whole first line, so "plyx" does not count; the line may end in LF, CR
    // or the end of the bytes.
    return bytes.size() == word.size() || bytes[word.size()] == '\n' || bytes[word.size()] == '\r';
}

// A binary STL: an 80-byte header, a 32-bit little-endian triangle count,
// then 50 bytes a triangle. Its header may begin with "solid" as an ASCII
// file does, so the size decides.
bool binary_stl(std::string_view bytes)
{
    if (bytes.size() < 84)
        return false;
    uint32_t count = 0;
    // Bytes 80..83 are read from the highest index down, each shifted in below the earlier ones,
    // which decodes little-endian: 01 00 00 00 gives 1, so the file must be exactly 134 bytes.
    for (int i = 3; i >= 0; --i)
        count = (count << 8) | uint8_t(bytes[80 + size_t(i)]);
    // Widening to 64 bits keeps 50 * count from wrapping for counts near 2^32.
    return bytes.size() == 84 + 50 * uint64_t(count);
}

} // namespace

std::optional<mesh_format> format_of_bytes(std::string_view bytes)
{
    // A UTF-8 byte order mark is skipped so that a text file saved with one is still recognised.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    if (starts_with_line(bytes, "ply"))
        return mesh_format::ply;
    // This is the binary container's magic; a .gltf is JSON and is recognised by its '{' below.
    if (bytes.substr(0, 4) == "glTF")
        return mesh_format::glb;
    // Tested before the "solid" word, because a binary header may begin with "solid" too.
    if (binary_stl(bytes))
        return mesh_format::stl;
    // OFF names itself on its first line, with a prefix for what its points
    // carry (COFF, NOFF, STOFF...) and maybe its counts after it
    size_t first = bytes.find_first_not_of(" \t");
    // Leading spaces and tabs are skipped, but not newlines, so the signature must be on the first
    // line. With no line end, npos - first is huge and substr takes the rest of the bytes.
    std::string_view line =
        first == std::string_view::npos ? "" : bytes.substr(first, bytes.find_first_of("\r\n", first) - first);
    std::string_view word = line.substr(0, line.find_first_of(" \t"));
    // Everything before the final "OFF" must come from the letters S, T, C, N, 4, n. "STOFF"
    // passes: its first other letter is at 2 = 5 - 3. "XOFF" fails: its 'X' is at 0, not 1. Plain
    // "OFF" passes: its 'O' is at 0 = 3 - 3.
    if (word.size() >= 3 && word.substr(word.size() - 3) == "OFF" &&
        word.find_first_not_of("STCN4n") == word.size() - 3)
        return mesh_format::off;
    if (word == "solid")
        return mesh_format::stl;
    if (!line.empty() && line[0] == '{')
        return mesh_format::gltf;
    return std::nullopt;
}

mesh_format format_of(std::string_view path, std::string_view bytes, const std::string &name)
{
    std::optional<mesh_format> by_name = format_of_name(path);
    // Standard input comes as "-", which has no extension, so its bytes alone decide.
    std::optional<mesh_format> by_bytes = format_of_bytes(bytes);
    // OBJ has no signature: a file whose bytes show no other format is one
    if (!by_name)
        return by_bytes.value_or(mesh_format::obj);
    if (by_bytes == by_name)
        return *by_name;
    // For example, "x.stl" whose bytes begin with "ply" is refused here.
    if (by_bytes)
        throw input_error(name + ": the name says " + std::string(format_name(*by_name)) + " but the content is " +
                          std::string(format_name(*by_bytes)) + ": rename the file to match its content");
    // OBJ has no signature, and OFF's and a binary STL's are not sure (an OFF
    // may begin with its counts, a binary STL cut short has the wrong size):
    // their readers judge the bytes
    if (*by_name == mesh_format::obj || *by_name == mesh_format::off || *by_name == mesh_format::stl)
        return *by_name;
    // Only glTF, GLB and PLY get here: they were named, but their sure signature is missing.
    throw input_error(name + ": the name says " + std::string(format_name(*by_name)) +
                      " but the content does not begin as such a file does: not a " +
                      std::string(format_name(*by_name)) + " file");
}

obj_file parse_mesh(mesh_format format, std::string bytes, std::string name, const std::string &folder,
                    phase_progress *progress)
{
    switch (format)
    {
    case mesh_format::obj:
        // Only the OBJ and glTF readers take the folder, to find the other files the mesh names;
        // the glTF reader also takes the format to tell JSON from the binary container.
        return parse_obj(std::move(bytes), std::move(name), folder, progress);
    case mesh_format::stl:
        return parse_stl(std::move(bytes), std::move(name), progress);
    case mesh_format::ply:
        return parse_ply(std::move(bytes), std::move(name), progress);
    case mesh_format::off:
        return parse_off(std::move(bytes), std::move(name), progress);
    case mesh_format::gltf:
    case mesh_format::glb:
        return parse_gltf(format, std::move(bytes), std::move(name), folder, progress);
    }
    // Reached only for a format value outside the enumerators.
    throw std::logic_error("no reader for " + std::string(format_name(format)));
}

void write_mesh(const obj_file &input, const mesh &result, const edit_trace &edits, byte_sink &out,
                std::vector<side_file> *sides)
{
    switch (input.format)
    {
    case mesh_format::obj:
        write_obj(input, result, edits, out);
        return;
    case mesh_format::stl:
        write_stl(input, result, edits, out);
        return;
    case mesh_format::ply:
        write_ply(input, result, edits, out);
        return;
    case mesh_format::off:
        write_off(input, result, edits, out);
        return;
    case mesh_format::gltf:
    case mesh_format::glb:
    {
        // Only the glTF writer can change files beside the model. Without a place to put them the
        // edit is refused; with one, its contents are replaced, even by an empty list.
        std::vector<side_file> changed = write_gltf(input, result, edits, out);
        if (!changed.empty() && !sides)
            throw input_error(input.name + ": the edit changes buffer files beside the model, which this output "
                                           "cannot take");
        if (sides)
            *sides = std::move(changed);
        return;
    }
    }
    throw std::logic_error("no writer for " + std::string(format_name(input.format)));
}

namespace
{

bool same_file(const std::string &a, const std::string &b)
{
    std::error_code error;
    // This overload reports failures through `error` instead of throwing, so an output that does
    // not exist yet simply compares as a different file.
    return std::filesystem::equivalent(a, b, error);
}

} // namespace

void add_side_inputs(const obj_file &input, const std::string &input_path, const std::string &output_path,
                     output_set &outputs)
{
    if (input.format != mesh_format::gltf && input.format != mesh_format::glb)
        return;
    std::filesystem::path folder = std::filesystem::path(input_path).parent_path();
    // An empty output path is never the input itself. The flag lets an edit in place rewrite the
    // model's own files, which are otherwise held as inputs no output may replace.
    bool in_place = !output_path.empty() && same_file(input_path, output_path);
    for (const std::string &uri : gltf_external_files(input))
        outputs.add_input((folder / uri_path(uri)).string(), "the file " + uri + " the model names", in_place);
}

void add_side_outputs(const obj_file &input, const std::string &input_path, const output &mesh_out,
                      std::vector<side_file> changed, output_set &outputs)
{
    if (input.format != mesh_format::gltf && input.format != mesh_format::glb)
        return;
    namespace fs = std::filesystem;
    std::vector<std::string> named = gltf_external_files(input);
    if (named.empty())
        return;
    const std::string &out = mesh_out.name();
    std::error_code error;
    if (out == "-")
    {
        // A stream can carry only the model, so any changed side file is refused; unchanged ones
        // are neither copied nor needed.
        if (!changed.empty())
            throw output_error("-o -: the edit changes " + changed.front().uri +
                               ", a file beside the model, which a "
                               "stream cannot carry: write the model to a file");
        return;
    }
    fs::path in_folder = fs::path(input_path).parent_path(), out_folder = fs::path(out).parent_path();
    // An empty parent means the current folder. weakly_canonical also resolves an output folder
    // that does not exist yet, so "./a" and "a" compare equal.
    auto resolved = [](const fs::path &folder) { return fs::weakly_canonical(folder.empty() ? "." : folder); };
    bool in_place = same_file(input_path, out);
    bool same_folder = resolved(in_folder) == resolved(out_folder);
    if (in_place)
    {
        // the model's own files, rewritten where they are
        for (side_file &file : changed)
            outputs.add((in_folder / uri_path(file.uri)).string(), "-o", true).write(file.bytes);
        return;
    }
    if (same_folder)
    {
        // The input's unchanged files already serve the new model; a changed one would alter the
        // input's model too, so it is refused.
        if (!changed.empty())
            throw output_error(out + " would share " + changed.front().uri + " with its input " + input_path +
                               ", which the edit changes: write the model to another folder (its files are "
                               "written beside it) or over its input");
        return;
    }
    for (const std::string &uri : named)
    {
        std::string path = uri_path(uri);
        // a file the input names but lacks is lacking beside the copy too
        if (!fs::exists(in_folder / path, error))
            continue;
        auto edited = std::find_if(changed.begin(), changed.end(), [&](const side_file &f) { return f.uri == uri; });
        output &copy = outputs.add((out_folder / path).string(), "-o");
        if (edited != changed.end())
        {
            copy.write(edited->bytes);
            continue;
        }
        std::ifstream file(in_folder / path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // A file that exists but cannot be opened stops the run with output_error rather than
        // leaving an incomplete set of copies.
        if (!file && !file.eof())
            throw output_error((in_folder / path).string() + ": cannot read it to copy it beside " + out);
        copy.write(bytes);
    }
}

} // namespace tool
