/*
 * Turns two readings of one mesh file into the same shape, a list of faces that each hold their
 * corners' positions as floats, and then reports where they part. tool_faces walks the tool's face
 * list and looks up each corner in its model. assimp_faces reads the file through an importer with
 * no post-processing and flattens every mesh in scene order. compare_faces then matches the two
 * lists face by face and corner by corner.
 */
#include "kit/assimp_oracle.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cmath>
#include <limits>

namespace testing_support
{

position_faces tool_faces(const tool::mesh_file &file)
{
    position_faces faces;
    for (size_t f = 0; f < file.faces.size(); ++f)
    {
        std::vector<std::array<float, 3>> &corners = faces.emplace_back();
        for (int point : file.faces.points_of(f))
        {
            // The face's point numbers are one below the model's point ids, hence the + 1;
            // positions are narrowed to float so they compare like for like with assimp's.
            const minihost::vec3 &at = *file.model.point(uint32_t(point) + 1);
            corners.push_back({float(at.x), float(at.y), float(at.z)});
        }
    }
    return faces;
}

std::optional<position_faces> assimp_faces(const std::string &path, std::string *error)
{
    Assimp::Importer importer;
    // Flags 0 ask for no post-processing, so faces keep assimp's raw order and corner counts; the
    // scene belongs to the importer and lives only as long as it does.
    const aiScene *scene = importer.ReadFile(path, 0);
    if (!scene)
    {
        if (error)
            *error = importer.GetErrorString();
        return std::nullopt;
    }
    position_faces faces;
    // Faces of all meshes go into one list, mesh after mesh, so a file that assimp splits into
    // several meshes still lines up with the tool's single list.
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
    {
        const aiMesh &mesh = *scene->mMeshes[m];
        for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        {
            std::vector<std::array<float, 3>> &corners = faces.emplace_back();
            for (unsigned k = 0; k < mesh.mFaces[f].mNumIndices; ++k)
            {
                const aiVector3D &at = mesh.mVertices[mesh.mFaces[f].mIndices[k]];
                corners.push_back({at.x, at.y, at.z});
            }
        }
    }
    return faces;
}

std::vector<std::string> compare_faces(const position_faces &tool, const position_faces &oracle)
{
    std::vector<std::string> problems;
    // A count mismatch is reported, but the loop below still compares the faces both lists have.
    if (tool.size() != oracle.size())
        problems.push_back("the tool reads " + std::to_string(tool.size()) + " faces, assimp " +
                           std::to_string(oracle.size()));
    // assimp's own number parser may miss a decimal's nearest float by a unit or two
    auto near = [](float a, float b)
    { return a == b || std::fabs(a - b) <= 4 * std::numeric_limits<float>::epsilon() * std::fabs(a); };
    // Reporting stops at ten problems so that a wholly different file does not flood the output; a
    // count mismatch counts toward the ten.
    for (size_t f = 0; f < tool.size() && f < oracle.size() && problems.size() < 10; ++f)
    {
        // A differing corner count makes a face unequal without looking at positions; near is
        // relative, so for a = 1.0 it accepts b within about 4.8e-7, while a = 0 matches only
        // zero.
        bool same = tool[f].size() == oracle[f].size();
        for (size_t k = 0; same && k < tool[f].size(); ++k)
            for (size_t axis = 0; axis < 3; ++axis)
                same = same && near(tool[f][k][axis], oracle[f][k][axis]);
        if (!same)
        {
            // Face numbers in the text are one-based; assimp's corners come first, then the tool's
            // after "for".
            std::string text = "face " + std::to_string(f + 1) + " has other corners in assimp's reading:";
            for (const auto &c : oracle[f])
                text += " (" + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + ")";
            text += " for";
            for (const auto &c : tool[f])
                text += " (" + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + ")";
            problems.push_back(text);
        }
    }
    return problems;
}

} // namespace testing_support
