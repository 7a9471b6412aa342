// Welding: vertices at one position are one point for the command, while
// each corner keeps the vertex, texture coordinate and normal its file gave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "kit/oracle.h"
#include "kit/plugin_file.h"
#include "minihost/minihost.h"
#include "tool/formats/obj/obj_read.h"
#include "tool/formats/weld.h"
#include "tool_support.h"

namespace
{

using tool_support::minihost;
using tool_support::read_file;
using tool_support::scratch;

// A square split at a texture seam along its diagonal: the two triangles
// share that edge by position only, each with its own vertices there.
const char *const seam_square = "v 0 0 0\n"
                                "v 1 0 0\n"
                                "v 1 1 0\n"
                                "v 0 0 0\n"
                                "v 1 1 0\n"
                                "v 0 1 0\n"
                                "vt 0 0\nvt 1 0\nvt 1 1\nvt 0.5 0.5\nvt 0.6 0.6\nvt 0.7 0.7\n"
                                "vn 0 0 1\n"
                                "f 1/1/1 2/2/1 3/3/1\n"
                                "f 4/4/1 5/5/1 6/6/1\n";

TEST(weld, pairs_triangles_that_share_an_edge_by_position_and_keeps_each_corner_its_own)
{
    scratch dir;
    std::string in = dir.write("seam.obj", seam_square);

    tool_support::run apart = minihost({in, "--json"});
    ASSERT_EQ(apart.code, 0) << apart.err;
    EXPECT_EQ(nlohmann::json::parse(apart.out)["spun"]["count"], 0);

    tool_support::run welded = minihost({in, "--weld", "--json", "-o", dir.path("out.obj")});
    ASSERT_EQ(welded.code, 0) << welded.err;
    nlohmann::json summary = nlohmann::json::parse(welded.out);
    EXPECT_EQ(summary["input"]["points"], 4);
    EXPECT_EQ(summary["spun"]["count"], 1);
    // the corners at (0,0) and (1,1) of the new diagonal's ends were two
    // vertices with two texture coordinates: each new triangle's corner there
    // is a seam corner, once for each of the two new triangles that has it
    EXPECT_EQ(summary["reasons"]["seams"]["count"], 2) << summary["reasons"]["seams"];

    // the new diagonal runs from (1,0) to (0,1); each corner is its own old
    // face's where that face had the position, the partner's elsewhere
    std::string expected = seam_square;
    expected.replace(expected.find("f 1/1/1 2/2/1 3/3/1"), 19, "f 6/6/1 1/1/1 2/2/1");
    expected.replace(expected.find("f 4/4/1 5/5/1 6/6/1"), 19, "f 2/2/1 5/5/1 6/6/1");
    EXPECT_EQ(read_file(dir.path("out.obj")), expected);
}

TEST(weld, makes_one_point_a_position_in_the_order_of_first_vertices)
{
    // -0 is where 0 is; a coordinate that is not a number welds with nothing
    tool::mesh_file file = tool::parse_obj("v 1 0 0\nv 0 0 0\nv 1 -0 0\nv nan 0 0\nv nan 0 0\nv 0 0 0\n"
                                           "usemtl red\nf 1 2 4\nusemtl blue\nf 3 6 5\n",
                                           "w.obj");
    tool::weld_points(file);
    ASSERT_TRUE(file.welded());
    EXPECT_EQ(file.model.point_count(), 4u);
    EXPECT_EQ(file.point_origin, (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(file.faces.points, (std::vector<int>{0, 1, 2, 0, 1, 3}));
    EXPECT_EQ(file.faces.file_points, (std::vector<int>{0, 1, 3, 2, 5, 4}));
    // the corner as the file wrote it, found by the welded point
    EXPECT_EQ(file.faces.corner_of(1, 1).point, 2);
    const minihost::polygon *second = file.model.find(2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(second->points()), (std::vector<uint32_t>{1, 2, 4}));
    EXPECT_EQ(file.model.surfaces()[second->surface], "blue");
    EXPECT_TRUE(std::isnan(file.model.point(3)->x));

    // with no two vertices at one position, nothing changes
    tool::mesh_file apart = tool::parse_obj("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "a.obj");
    tool::weld_points(apart);
    EXPECT_FALSE(apart.welded());
    EXPECT_EQ(apart.model.point_count(), 3u);
}

TEST(weld, changes_nothing_on_a_mesh_that_shares_its_points)
{
    scratch dir;
    std::string in = tool_support::example("grid.obj");
    ASSERT_EQ(minihost({in, "-o", dir.path("plain.obj")}).code, 0);
    ASSERT_EQ(minihost({in, "--weld", "-o", dir.path("welded.obj")}).code, 0);
    EXPECT_EQ(read_file(dir.path("welded.obj")), read_file(dir.path("plain.obj")));
}

using position = std::array<double, 3>;

// the triangles by their corners' positions, each turned to start at its least
std::multiset<std::array<position, 3>> triangles_of(const minihost::mesh &m)
{
    std::multiset<std::array<position, 3>> all;
    m.each_polygon(
        [&](const minihost::polygon &p)
        {
            std::array<position, 3> t{};
            for (size_t k = 0; k < 3 && k < p.points().size(); ++k)
            {
                const minihost::vec3 *v = m.point(p.points()[k]);
                t[k] = {v->x + 0.0, v->y + 0.0, v->z + 0.0};
            }
            std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
            all.insert(t);
        });
    return all;
}

// The textured spider of assimp's test models, split at its texture seams:
// the tool's run with --weld is the host's run on the welded mesh, judged by
// the oracle, and each new corner is a corner of one of its pair's old faces
// at that position, its own face's where that had one.
TEST(weld, spins_a_textured_model_as_the_host_does_on_its_welded_points)
{
    const std::string in = "/usr/share/assimp/models/OBJ/spider.obj";
    ASSERT_TRUE(std::filesystem::exists(in)) << in
                                             << " is missing: the package assimp-testmodels is in the test "
                                                "suite's package list";
    scratch dir;
    tool_support::run run = minihost({in, "--weld", "--json", "-o", dir.path("out.obj")});
    ASSERT_EQ(run.code, 0) << run.err;
    nlohmann::json summary = nlohmann::json::parse(run.out);

    tool::mesh_file input = tool::parse_obj(read_file(in), in, "/usr/share/assimp/models/OBJ/");
    tool::weld_points(input);
    EXPECT_LT(input.model.point_count(), input.faces.size());
    EXPECT_EQ(summary["input"]["points"], input.model.point_count());
    input.model.each_polygon([&](const minihost::polygon &p) { input.model.find(p.id)->flags |= POLYFLAG_SELECTED; });
    minihost::host host(input.model);
    int32_t result = host.run(testing_support::loaded_command());
    for (const std::string &problem : testing_support::oracle_loaded(input.model, host, result))
        ADD_FAILURE() << problem;
    tool::mesh_file output =
        tool::parse_obj(read_file(dir.path("out.obj")), "out.obj", "/usr/share/assimp/models/OBJ/");
    EXPECT_EQ(triangles_of(output.model), triangles_of(host.current()));

    // the corners of face f (from 0) of a file, with their positions
    auto corners = [](const tool::mesh_file &file, size_t f)
    {
        std::vector<std::pair<position, tool::corner>> all;
        for (uint32_t k = file.faces.first(f); k < file.faces.end(f); ++k)
        {
            tool::corner c = file.faces.at(k);
            const minihost::vec3 *v = file.model.point(uint32_t(file.faces.points[k]) + 1);
            all.push_back({{v->x, v->y, v->z}, c});
        }
        return all;
    };
    auto at = [](const std::vector<std::pair<position, tool::corner>> &face, const position &p)
    {
        for (const auto &[where, c] : face)
            if (where == p)
                return c;
        return tool::corner{};
    };
    ASSERT_GT(summary["spun"]["count"].get<int>(), 100);
    for (const auto &pair : summary["spun"]["pairs"])
        for (int side = 0; side < 2; ++side)
        {
            size_t own = pair["input"][side].get<size_t>() - 1, partner = pair["input"][1 - side].get<size_t>() - 1;
            for (const auto &[p, c] : corners(output, own))
            {
                tool::corner want = at(corners(input, own), p);
                if (want.point < 0)
                    want = at(corners(input, partner), p);
                EXPECT_EQ(c, want) << "face " << own + 1 << " at point " << c.point + 1;
            }
        }
    EXPECT_GT(summary["reasons"]["seams"]["count"].get<int>(), 0);
}

} // namespace
