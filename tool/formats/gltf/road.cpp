// glTF's two entries in the list of formats: a `.glb` begins with the magic
// `glTF`, a `.gltf` is JSON and begins with `{`. Both name files beside
// them (buffers, images) that a copy elsewhere needs.
#include "tool/formats/gltf/gltf.h"

namespace tool
{

namespace
{

bool json_object(std::string_view bytes)
{
    size_t first = bytes.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && bytes[first] == '{';
}

} // namespace

const format_road gltf_road{
    .format = mesh_format::gltf,
    .name = "glTF",
    .extension = "gltf",
    .shows = json_object,
    .named_alone = false,
    .welds = false,
    .read = [](std::string bytes, std::string name, const std::string &folder, phase_progress *progress)
    { return parse_gltf(mesh_format::gltf, std::move(bytes), std::move(name), folder, progress); },
    .write = write_gltf,
    .named_files = gltf_external_files,
};

const format_road glb_road{
    .format = mesh_format::glb,
    .name = "GLB",
    .extension = "glb",
    .shows = [](std::string_view bytes) { return bytes.starts_with("glTF"); },
    .named_alone = false,
    .welds = false,
    .read = [](std::string bytes, std::string name, const std::string &folder, phase_progress *progress)
    { return parse_gltf(mesh_format::glb, std::move(bytes), std::move(name), folder, progress); },
    .write = write_gltf,
    .named_files = gltf_external_files,
};

} // namespace tool
