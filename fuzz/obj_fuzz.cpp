// The tool's road from an OBJ file to the edited one, under any bytes: read,
// select all, run the command, write. Either the reader refuses the file with
// a message that names it, or the written text reads back with as many faces
// as were read; the oracle judges the run in between. Where tinyobjloader
// reads the text too, both readers must have understood it alike (the
// differences we mean are listed in kit/obj_oracle.cpp).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/linked.h"
#include "kit/obj_oracle.h"
#include "kit/oracle.h"
#include "minihost/minihost.h"
#include "tool/formats/obj/obj_read.h"
#include "tool/formats/obj/obj_write.h"
#include "tool/selection.h"

#ifndef MATERIAL_DIR
#error "MATERIAL_DIR is where the examples' material files lie"
#endif

namespace
{

[[noreturn]] void finding(const std::string &what)
{
    std::fprintf(stderr, "obj road: %s\n", what.c_str());
    std::abort();
}

void compare_with_oracle(const std::string &text, const tool::mesh_file &file)
{
    std::optional<testing_support::obj_view> oracle = testing_support::oracle_view(text, MATERIAL_DIR, nullptr);
    if (!oracle)
        return;
    std::vector<std::string> differences =
        testing_support::compare_views(testing_support::tool_view(file), *oracle, testing_support::point_match::loose);
    if (!differences.empty())
        finding("the readers differ: " + differences.front());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string name = "fuzz.obj";
    const std::string text(reinterpret_cast<const char *>(data), size);
    tool::mesh_file file;
    try
    {
        file = tool::parse_obj(text, name, MATERIAL_DIR);
    }
    catch (const tool::input_error &e)
    {
        if (!std::string(e.what()).starts_with(name + ":"))
            finding(std::string("a refusal that does not name the file: ") + e.what());
        return 0;
    }
    compare_with_oracle(text, file);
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

    std::string edited = tool::rewrite_obj(file, host.current(), trace);
    try
    {
        tool::mesh_file again = tool::parse_obj(edited, "written.obj", MATERIAL_DIR);
        if (again.faces.size() != file.faces.size())
            finding("wrote " + std::to_string(again.faces.size()) + " faces of " + std::to_string(file.faces.size()));
    }
    catch (const tool::input_error &e)
    {
        finding(std::string("the written file does not read back: ") + e.what());
    }
    return 0;
}
