// PLY's entry in the list of formats: its first line is `ply`.
#include "tool/formats/ply/ply.h"

namespace tool
{

const format_road ply_road{
    .format = mesh_format::ply,
    .name = "PLY",
    .extension = "ply",
    .shows = [](std::string_view bytes)
    {
        return bytes.starts_with("ply") &&
               (bytes.size() == 3 || bytes[3] == '\n' || bytes[3] == '\r');
    },
    .named_alone = false,
    .welds = false,
    .read = [](std::string bytes, std::string name, const std::string &, phase_progress *progress)
    { return parse_ply(std::move(bytes), std::move(name), progress); },
    .write = [](const mesh_file &input, const mesh &result, const edit_trace &edits, byte_sink &out)
    {
        write_ply(input, result, edits, out);
        return std::vector<side_file>{};
    },
    .named_files = nullptr,
};

} // namespace tool
