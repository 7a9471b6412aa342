// The road of the other formats (PLY, OFF, STL, glTF and GLB) under any
// bytes: the format the bytes show (the first byte picks one when they show
// none), read, select all, run the command, write in the same format. Either
// the reader refuses the file with a message that names it, or the written
// bytes read back in that format with as many faces as were read; the oracle
// judges the run in between.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "kit/linked.h"
#include "kit/oracle.h"
#include "minihost/minihost.h"
#include "tool/formats/formats.h"
#include "tool/formats/obj/obj_write.h"
#include "tool/formats/weld.h"
#include "tool/selection.h"

namespace
{

[[noreturn]] void finding(const std::string &what)
{
    std::fprintf(stderr, "mesh road: %s\n", what.c_str());
    std::abort();
}

// the formats this target reads; OBJ has a target of its own
constexpr tool::mesh_format formats[] = {tool::mesh_format::ply, tool::mesh_format::off, tool::mesh_format::stl,
                                         tool::mesh_format::gltf, tool::mesh_format::glb};

bool refused(const std::exception &e, const std::string &name)
{
    if (!std::string(e.what()).starts_with(name))
        finding(std::string("a refusal that does not name the file: ") + e.what());
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    std::optional<tool::mesh_format> shown = tool::format_of_bytes(bytes);
    tool::mesh_format format =
        shown && *shown != tool::mesh_format::obj ? *shown : formats[data[0] % std::size(formats)];
    const std::string name = "fuzz";
    tool::mesh_file file;
    try
    {
        // no folder: a .gltf's buffers other than data: URIs are missing
        file = tool::parse_mesh(format, bytes, name, "/nonexistent/");
        if (data[0] & 0x80 || tool::welds_by_default(format))
            tool::weld_points(file);
    }
    catch (const tool::input_error &e)
    {
        refused(e, name);
        return 0;
    }
    tool::apply_selection(file, {});

    minihost::mesh original = file.model;
    minihost::host host(original);
    tool::edit_trace trace;
    host.on_edit = [&](uint32_t polygon, bool added) { added ? trace.added(polygon) : trace.removed(polygon); };
    int32_t result = host.run(&testing_support::linked_activate);
    for (const std::string &problem : testing_support::oracle_loaded(original, host, result))
        finding("oracle: " + problem);
    if (host.end_code() != 0)
        return 0;

    tool::string_sink written;
    std::vector<tool::side_file> sides;
    try
    {
        tool::write_mesh(file, host.current(), trace, written, &sides);
    }
    catch (const tool::input_error &e)
    {
        // a data: URI that may not change its length in a GLB, and the like
        refused(e, name);
        return 0;
    }
    catch (const tool::output_error &e)
    {
        refused(e, name);
        return 0;
    }
    try
    {
        tool::mesh_file again = tool::parse_mesh(format, written.text, "written", "/nonexistent/");
        if (again.faces.size() != file.faces.size())
            finding("wrote " + std::to_string(again.faces.size()) + " faces of " + std::to_string(file.faces.size()));
    }
    catch (const tool::input_error &e)
    {
        finding(std::string("the written file does not read back: ") + e.what());
    }
    return 0;
}
