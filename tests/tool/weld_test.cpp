// Welding: vertices at one position are one point for the command, while
// each corner keeps the vertex, texture coordinate and normal its file gave it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tool/obj_read.h"
#include "tool/weld.h"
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
    tool::obj_file file = tool::parse_obj("v 1 0 0\nv 0 0 0\nv 1 -0 0\nv nan 0 0\nv nan 0 0\nv 0 0 0\n"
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
    EXPECT_EQ(std::vector<uint32_t>(second->points), (std::vector<uint32_t>{1, 2, 4}));
    EXPECT_EQ(file.model.surfaces()[second->surface], "blue");
    EXPECT_TRUE(std::isnan(file.model.point(3)->x));

    // with no two vertices at one position, nothing changes
    tool::obj_file apart = tool::parse_obj("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "a.obj");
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

} // namespace
