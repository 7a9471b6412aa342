// The --html page's writer: the data made safe to stand in a script
// element, the template cut only at its own markers, the cap of a large
// mesh, the points kept exact far from the origin, and the bar and the stop
// heard while the page is made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tool/formats/obj/obj_read.h"
#include "tool/pictures/page.h"
#include "page_reader.h"
#include "tool_support.h"

namespace
{

using json = nlohmann::json;
using page_reader::counted;
using page_reader::face;
using page_reader::numbers;
using page_reader::page_data;

TEST(html_page, escapes_what_could_end_the_script_element)
{
    struct
    {
        std::string in, out;
    } cases[] = {
        {R"({"a":"</script><!--x-->"})", R"({"a":"\u003c/script\u003e\u003c!--x--\u003e"})"},
        {"\"a&b\"", "\"a\\u0026b\""},
        {"\"\xe2\x80\xa8|\xe2\x80\xa9\"", "\"\\u2028|\\u2029\""},
        // other characters of three bytes stay as they are
        {"\"\xe2\x80\xa6 \xe2\x82\xac\"", "\"\xe2\x80\xa6 \xe2\x82\xac\""},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(tool::page_json(c.in), c.out) << c.in;
        EXPECT_EQ(json::parse(tool::page_json(c.in)), json::parse(c.in)) << c.in;
    }
    // the start of U+2028 cut off at the end is left alone, not read past
    EXPECT_EQ(tool::page_json("\xe2\x80"), "\xe2\x80");
}

TEST(html_page, cuts_the_template_at_its_own_markers_only)
{
    std::string page = tool::fill_page("<a>@@MESH_DATA@@</a><b>@@VIEWER_SCRIPT@@</b>", "@@VIEWER_SCRIPT@@", "S");
    EXPECT_EQ(page, "<a>@@VIEWER_SCRIPT@@</a><b>S</b>");
    EXPECT_THROW(tool::fill_page("@@MESH_DATA@@ @@MESH_DATA@@ @@VIEWER_SCRIPT@@", "", ""), std::logic_error);
    EXPECT_THROW(tool::fill_page("@@MESH_DATA@@", "", ""), std::logic_error);
}

// three rows of a strip: 8 points, 6 triangles, the first two in a group
// and material with hostile names
const char *const strip = "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nv 3 1 0\n"
                          "g </script><script>alert(1)</script>@@MESH_DATA@@\n"
                          "usemtl a&b\xe2\x80\xa8\xff\n"
                          "f 1 2 6\nf 1 6 5\ng rest\nf 2 3 7\nf 2 7 6\nf 3 4 8\nf 3 8 7\n";

tool::run_summary summary_of(const tool::mesh_file &file)
{
    tool::run_summary s;
    s.input = file.name;
    s.points = file.model.point_count();
    s.faces = file.faces.size();
    return s;
}

TEST(html_page, names_stand_as_text)
{
    tool::mesh_file file = tool::parse_obj(strip, "<b>strip</b>.obj");
    std::string page = tool::html_page(file, file.model, {}, summary_of(file));
    json data = page_data(page);
    EXPECT_EQ(data["file"], "<b>strip</b>.obj");
    EXPECT_EQ(data["names"]["groups"], json({"</script><script>alert(1)</script>@@MESH_DATA@@", "rest"}));
    EXPECT_EQ(data["names"]["materials"], json({"a&b\xe2\x80\xa8\xef\xbf\xbd"}));
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_EQ(data["cap"], nullptr);
    EXPECT_EQ(numbers(data["points"]).size(), 24u);
    EXPECT_EQ(data["before"]["count"], 6);
    EXPECT_EQ(data["after"]["count"], 6);
    EXPECT_EQ(face(data, "before", 2), json::parse(R"({"input": 3, "output": 3, "points": [2, 3, 7],
        "fill": "not_selected", "reasons": [], "group": 1, "material": 0})"));
    EXPECT_EQ(face(data, "after", 5), json::parse(R"({"input": 6, "output": 6, "points": [3, 8, 7],
        "fill": "not_selected", "reasons": [], "group": 1, "material": 0})"));
}

// The faces' corners in the narrowest type that holds the points' places:
// one byte up to 255 points, two up to 65,535, four beyond.
TEST(html_page, corners_take_the_narrowest_type_that_holds_them)
{
    struct
    {
        int cols, rows;
        const char *type;
    } cases[] = {{3, 1, "uint8"}, {150, 150, "uint16"}, {300, 220, "uint32"}};
    for (const auto &c : cases)
    {
        tool::mesh_file file = tool::parse_obj(tool_support::grid_obj(c.cols, c.rows), "grid.obj");
        json data = page_data(tool::html_page(file, file.model, {}, summary_of(file)));
        EXPECT_EQ(data["before"]["corners"]["type"], c.type) << c.cols;
        // the last face, on the last row's last points, reads back whole
        size_t last = size_t(2 * c.cols * c.rows - 1);
        uint32_t top = uint32_t((c.cols + 1) * (c.rows + 1));
        EXPECT_EQ(face(data, "before", last)["points"], json({top - uint32_t(c.cols) - 2, top, top - 1})) << c.cols;
        std::vector<double> points = numbers(data["points"]);
        ASSERT_EQ(points.size(), size_t(top) * 3);
        // the last point, (cols, rows, 0) from the middle of the grid
        EXPECT_EQ(points[points.size() - 3], c.cols / 2.0) << c.cols;
        EXPECT_EQ(points[points.size() - 2], c.rows / 2.0) << c.cols;
    }
}

TEST(html_page, a_large_mesh_keeps_the_nearest_faces_and_their_points)
{
    tool::mesh_file file = tool::parse_obj(strip, "strip.obj");
    json data = page_data(tool::html_page(file, file.model, {}, summary_of(file), 2));
    EXPECT_EQ(data["cap"], json::parse(R"({"limit": 2, "included": 2, "total": 6})"));
    // the middle of the strip: faces 3 and 4, on points 2, 3, 6, 7
    ASSERT_EQ(data["before"]["count"], 2);
    EXPECT_EQ(numbers(data["before"]["input"]), std::vector<double>({3, 4}));
    EXPECT_EQ(numbers(data["point_numbers"]), std::vector<double>({2, 3, 6, 7}));
    // the corners by their places among the points held
    EXPECT_EQ(face(data, "before", 0)["points"], json({2, 3, 7}));
    EXPECT_EQ(face(data, "before", 1)["points"], json({2, 7, 6}));
    // from the middle of their box
    EXPECT_EQ(data["origin"], json({1.5, 0.5, 0}));
    EXPECT_EQ(numbers(data["points"]), std::vector<double>({-0.5, -0.5, 0, 0.5, -0.5, 0, -0.5, 0.5, 0, 0.5, 0.5, 0}));
    // the counts stay the whole mesh's
    EXPECT_EQ(data["counts"]["faces"], 6);
    EXPECT_EQ(data["counts"]["points"], 8);
}

// The strip moved where a 32-bit float's step is a whole unit: the page's
// points, taken from the middle in double, are the strip's own to the last
// digit, and the origin says where it is.
TEST(html_page, a_mesh_far_from_the_origin_keeps_its_shape)
{
    std::string moved;
    for (std::string_view rest = strip; !rest.empty();)
    {
        std::string_view line = rest.substr(0, rest.find('\n') + 1);
        rest.remove_prefix(line.size());
        double x = 0, y = 0, z = 0;
        if (std::sscanf(std::string(line).c_str(), "v %lf %lf %lf", &x, &y, &z) == 3)
            moved += "v " + std::to_string(x + 4.5e6) + " " + std::to_string(y + 5.3e6) + " " +
                     std::to_string(z + 1e7) + "\n";
        else
            moved += line;
    }
    tool::mesh_file near = tool::parse_obj(strip, "strip.obj");
    tool::mesh_file far = tool::parse_obj(moved, "far.obj");
    json at_home = page_data(tool::html_page(near, near.model, {}, summary_of(near)));
    json away = page_data(tool::html_page(far, far.model, {}, summary_of(far)));
    EXPECT_EQ(numbers(away["points"]), numbers(at_home["points"]));
    EXPECT_EQ(at_home["origin"], json({1.5, 0.5, 0}));
    EXPECT_EQ(away["origin"], json({4500001.5, 5300000.5, 1e7}));
}

// A large mesh's page takes seconds to make: the bar moves by the data's
// bytes as they are made, and a stop is heard long before the end.
TEST(html_page, making_the_page_moves_the_bar_and_stops_where_asked)
{
    tool::mesh_file file = tool::parse_obj(tool_support::grid_obj(150, 150), "grid.obj");
    tool_support::counting_progress watched;
    std::string page = tool::html_page(file, file.model, {}, summary_of(file), tool::page_faces, &watched);
    EXPECT_GT(watched.steps, 20);
    EXPECT_GT(watched.done, (page.size() - tool::page_frame_size()) * 9 / 10);
    EXPECT_LE(watched.done, page.size());
    // and the bar's guess of the page's size is near enough to move it evenly
    EXPECT_GT(tool::page_size_guess(file), page.size() * 2 / 3);
    EXPECT_LT(tool::page_size_guess(file), page.size() * 3 / 2);

    for (int stop_at : {1, 10})
    {
        tool_support::counting_progress stopping(stop_at);
        try
        {
            tool::html_page(file, file.model, {}, summary_of(file), tool::page_faces, &stopping);
            ADD_FAILURE() << "the page was made to its end";
        }
        catch (const tool::run_stopped &stopped)
        {
            EXPECT_STREQ(stopped.phase, "writing");
            EXPECT_EQ(stopping.steps, stop_at);
        }
    }
}

} // namespace
