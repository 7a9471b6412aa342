// PLY's entry in the list of formats: its first line is `ply`.
#include "tool/formats/ply/ply.h"

namespace tool
{

const format_road ply_road{
    .format = mesh_format::ply,
    .name = "PLY",
    .extension = "ply",
    .shows = [](std::string_view bytes)
    { return bytes.starts_with("ply") && (bytes.size() == 3 || bytes[3] == '\n' || bytes[3] == '\r'); },
    .named_alone = false,
    .welds = false,
    .read = read_alone<parse_ply>,
    .write = write_alone<write_ply>,
    .named_files = nullptr,
};

} // namespace tool
