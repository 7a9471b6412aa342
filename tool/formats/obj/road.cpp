// OBJ's entry in the list of formats. OBJ has no signature: a file whose
// first bytes show no other format is read as one.
#include "tool/formats/obj/obj_read.h"
#include "tool/formats/obj/obj_write.h"

namespace tool
{

const format_road obj_road{
    .format = mesh_format::obj,
    .name = "OBJ",
    .extension = "obj",
    .shows = nullptr,
    .named_alone = true,
    .welds = false,
    .read = [](std::string bytes, std::string name, const std::string &folder, phase_progress *progress)
    { return parse_obj(std::move(bytes), std::move(name), folder, progress); },
    .write = write_alone<write_obj>,
    .named_files = nullptr,
};

} // namespace tool
