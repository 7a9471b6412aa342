// STL's entry in the list of formats. A binary STL is an 80-byte header, a
// 32-bit little-endian triangle count, then 50 bytes a triangle; its header
// may begin with "solid" as an ASCII file does, so the size decides. A
// binary file cut short has the wrong size, so its name is enough when its
// bytes show no format: the reader then says what is wrong. Every facet has
// three vertices of its own, so STL is welded by default.
#include "tool/formats/stl/stl.h"

namespace tool
{

namespace
{

bool binary_stl(std::string_view bytes)
{
    if (bytes.size() < 84)
        return false;
    uint32_t count = 0;
    for (int i = 3; i >= 0; --i)
        count = (count << 8) | uint8_t(bytes[80 + size_t(i)]);
    return bytes.size() == 84 + 50 * uint64_t(count);
}

bool ascii_stl(std::string_view bytes)
{
    size_t first = bytes.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return false;
    std::string_view word = bytes.substr(first, bytes.find_first_of(" \t\r\n", first) - first);
    return word == "solid";
}

} // namespace

const format_road stl_road{
    .format = mesh_format::stl,
    .name = "STL",
    .extension = "stl",
    .shows = [](std::string_view bytes) { return binary_stl(bytes) || ascii_stl(bytes); },
    .named_alone = true,
    .welds = true,
    .read = read_alone<parse_stl>,
    .write = write_alone<write_stl>,
    .named_files = nullptr,
};

} // namespace tool
