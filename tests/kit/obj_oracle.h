// Two readings of one OBJ text side by side: the tool's own reader and
// tinyobjloader, an independent reader, on what both of them model.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "minihost/mesh.h"
#include "tool/formats/obj/obj_read.h"

namespace testing_support
{

// What a reader understood of an OBJ text, in terms both readers have.
struct obj_view
{
    struct face
    {
        std::vector<std::array<int, 3>> corners; // point, texture coordinate, normal from 0; -1 for none
        std::vector<std::string> groups;         // the names of its `g` line
        bool after_object = false;               // an `o` line came before it
        std::string material;                    // "" for none, or not known to the reader
    };
    std::vector<minihost::vec3> points;
    size_t texcoords = 0, normals = 0;
    std::vector<face> faces;
};

// The view of the tool's reader.
obj_view tool_view(const tool::mesh_file &file);

// The text as tinyobjloader is given it, with what it reads otherwise on
// purpose taken out (the list is in obj_oracle.cpp).
std::string oracle_text(std::string_view text);

// tinyobjloader's view of oracle_text(text), or nothing when it refuses
// the text (its error in `error`).
std::optional<obj_view> oracle_view(std::string_view text, const std::string &material_dir, std::string *error);

// How closely points must agree.
enum class point_match
{
    // within one unit in the last place: for numbers of three decimals or
    // fewer, which tinyobjloader reads within that
    ulp,
    // as floats, and only finite ones in a float's normal range: any text
    loose,
};

// The differences between the two views on what both model alike, in
// words; empty when they agree.
std::vector<std::string> compare_views(const obj_view &tool, const obj_view &oracle, point_match points);

} // namespace testing_support
