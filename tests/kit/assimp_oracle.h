// Two readings of one mesh file side by side: the tool's own reader and
// assimp, an independent reader, on what both of them model: the faces in
// file order, each as the positions of its corners.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tool/formats/obj/obj_read.h"

namespace testing_support
{

// each face as its corners' positions, as floats (what assimp holds)
using position_faces = std::vector<std::vector<std::array<float, 3>>>;

// The faces the tool's reader gives.
position_faces tool_faces(const tool::mesh_file &file);

// The faces assimp reads from the file (of every mesh, in order), with no
// processing of its own; nothing when it refuses the file (its error in `error`).
std::optional<position_faces> assimp_faces(const std::string &path, std::string *error);

// The differences, in words; empty when the two agree.
std::vector<std::string> compare_faces(const position_faces &tool, const position_faces &oracle);

} // namespace testing_support
