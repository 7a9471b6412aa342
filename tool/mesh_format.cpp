#include "tool/mesh_format.h"

#include <algorithm>
#include <cctype>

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
    return "OBJ";
}

std::optional<mesh_format> format_of_name(std::string_view path)
{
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
    for (int i = 3; i >= 0; --i)
        count = (count << 8) | uint8_t(bytes[80 + size_t(i)]);
    return bytes.size() == 84 + 50 * uint64_t(count);
}

} // namespace

std::optional<mesh_format> format_of_bytes(std::string_view bytes)
{
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    if (starts_with_line(bytes, "ply"))
        return mesh_format::ply;
    if (bytes.substr(0, 4) == "glTF")
        return mesh_format::glb;
    if (binary_stl(bytes))
        return mesh_format::stl;
    // OFF names itself on its first line, with a prefix for what its points
    // carry (COFF, NOFF, STOFF...) and maybe its counts after it
    size_t first = bytes.find_first_not_of(" \t");
    std::string_view line = first == std::string_view::npos ? "" : bytes.substr(first, bytes.find_first_of("\r\n", first) - first);
    std::string_view word = line.substr(0, line.find_first_of(" \t"));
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
    std::optional<mesh_format> by_bytes = format_of_bytes(bytes);
    // OBJ has no signature: a file whose bytes show no other format is one
    if (!by_name)
        return by_bytes.value_or(mesh_format::obj);
    if (by_bytes == by_name)
        return *by_name;
    if (by_bytes)
        throw input_error(name + ": the name says " + std::string(format_name(*by_name)) + " but the content is " +
                          std::string(format_name(*by_bytes)) + ": rename the file to match its content");
    // OBJ has no signature, and OFF's and a binary STL's are not sure (an OFF
    // may begin with its counts, a binary STL cut short has the wrong size):
    // their readers judge the bytes
    if (*by_name == mesh_format::obj || *by_name == mesh_format::off || *by_name == mesh_format::stl)
        return *by_name;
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
        return parse_obj(std::move(bytes), std::move(name), folder, progress);
    case mesh_format::stl:
        return parse_stl(std::move(bytes), std::move(name), progress);
    case mesh_format::ply:
        return parse_ply(std::move(bytes), std::move(name), progress);
    case mesh_format::off:
        return parse_off(std::move(bytes), std::move(name), progress);
    default:
        throw input_error(name + ": " + std::string(format_name(format)) +
                          " files are not read by this version of the tool; convert the mesh to OBJ");
    }
}

void write_mesh(const obj_file &input, const mesh &result, const edit_trace &edits, byte_sink &out)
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
    default:
        throw std::logic_error("no writer for " + std::string(format_name(input.format)));
    }
}

} // namespace tool
