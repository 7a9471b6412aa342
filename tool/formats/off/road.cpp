// OFF's entry in the list of formats. An OFF file names itself on its first
// line, with a prefix for what its points carry (COFF, NOFF, STOFF...) and
// maybe its counts after it; it may also begin with its counts alone, so its
// name is enough when its bytes show no format.
#include "tool/formats/off/off.h"

namespace tool
{

const format_road off_road{
    .format = mesh_format::off,
    .name = "OFF",
    .extension = "off",
    .shows =
        [](std::string_view bytes)
    {
        size_t first = bytes.find_first_not_of(" \t");
        if (first == std::string_view::npos)
            return false;
        std::string_view line = bytes.substr(first, bytes.find_first_of("\r\n", first) - first);
        std::string_view word = line.substr(0, line.find_first_of(" \t"));
        return word.size() >= 3 && word.ends_with("OFF") && word.find_first_not_of("STCN4n") == word.size() - 3;
    },
    .named_alone = true,
    .welds = false,
    .read = read_alone<parse_off>,
    .write = write_alone<write_off>,
    .named_files = nullptr,
};

} // namespace tool
