// OBJ as programs and people write it: each dialect case as a small file,
// what the reader understands of it, and the file the tool writes after a
// spin, byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tool/formats/obj/obj_read.h"
#include "tool_support.h"

namespace
{

using testing::HasSubstr;

// What the reader understood: the counts, then each face's corners (as
// absolute numbers from 1) and what was in force on it:
// "4 points | f 1/1 2/2 3/3 g left shared, o cube, m red, s 1 | ..."
std::string reading(const tool::mesh_file &file)
{
    std::string text = std::to_string(file.model.point_count()) + " points";
    if (file.texcoords)
        text += ", " + std::to_string(file.texcoords) + " vt";
    if (file.normals)
        text += ", " + std::to_string(file.normals) + " vn";
    for (size_t f = 0; f < file.faces.size(); ++f)
    {
        text += " | f";
        for (uint32_t k = file.faces.first(f); k < file.faces.end(f); ++k)
        {
            tool::corner c = file.faces.at(k);
            text += " " + std::to_string(c.point + 1);
            if (c.texcoord >= 0 || c.normal >= 0)
                text += "/" + (c.texcoord >= 0 ? std::to_string(c.texcoord + 1) : "");
            if (c.normal >= 0)
                text += "/" + std::to_string(c.normal + 1);
        }
        std::vector<std::string> in_force;
        std::string groups;
        for (uint32_t name : file.groups(f))
            groups += (groups.empty() ? "g " : " ") + file.names[name];
        if (!groups.empty())
            in_force.push_back(groups);
        if (file.attributes_of(f).object)
            in_force.push_back("o " + std::string(file.object(f)));
        if (!file.material(f).empty())
            in_force.push_back("m " + std::string(file.material(f)));
        if (file.smoothing(f))
            in_force.push_back("s " + std::to_string(file.smoothing(f)));
        for (size_t i = 0; i < in_force.size(); ++i)
            text += (i == 0 ? " " : ", ") + in_force[i];
    }
    return text;
}

// A unit square split along 1-3; the command spins it to 2-4, each new
// triangle in the place of one old one (both lie right of x = 0: the front
// arrangement):
//
//   4-----3          4-----3
//   |   / |          | \   |
//   | /   |    ->    |   \ |
//   1-----2          1-----2
const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

// Two such squares side by side, each split along its rising diagonal:
//
//   4-----5-----6
//   | 2 / | 4 / |
//   | / 1 | / 3 |
//   1-----2-----3
const std::string two_squares = "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n";

struct dialect
{
    const char *what;
    std::string obj, mtl; // the material file is m.mtl, beside the mesh
    std::vector<std::string> args;
    std::string reading; // as reading() gives it
    std::string output;  // the written file
    std::string says;    // on stdout or stderr
    std::string mtl_name = "m.mtl";
};

const std::string four_texcoords = "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";

const dialect dialects[] = {
    // the mark must not hide the first `v` line, nor shift every index after it
    {"byte-order mark before a v line",
     "\xEF\xBB\xBF" + square + "f 1 2 3\nf 1 3 4\n",
     "",
     {},
     "4 points | f 1 2 3 | f 1 3 4",
     "\xEF\xBB\xBF" + square + "f 4 1 2\nf 2 3 4\n",
     "spun       1 pair"},

    {"comments after data stay on their lines",
     square + "f 1 2 3 # lower\nf 1 3 4\t# upper half  \n",
     "",
     {},
     "4 points | f 1 2 3 | f 1 3 4",
     square + "f 4 1 2 # lower\nf 2 3 4\t# upper half  \n",
     ""},

    // a joined face becomes one line; its line end stays
    {"backslash continuations",
     "v 0 0 0\nv 1 \\\n0 0\nv 1 1 0\nv 0 1 0\nf 1 2 \\\r\n3\r\nf 1 3 4\n",
     "",
     {},
     "4 points | f 1 2 3 | f 1 3 4",
     "v 0 0 0\nv 1 \\\n0 0\nv 1 1 0\nv 0 1 0\nf 4 1 2\r\nf 2 3 4\n",
     ""},

    {"a g line of two names, selected by the first",
     two_squares + "g left shared\nf 1 2 5\nf 1 5 4\ng right shared\nf 2 3 6\nf 2 6 5\n",
     "",
     {"--select", "group:left"},
     "6 points | f 1 2 5 g left shared | f 1 5 4 g left shared | f 2 3 6 g right shared | f 2 6 5 g right shared",
     two_squares + "g left shared\nf 4 1 2\nf 2 5 4\ng right shared\nf 2 3 6\nf 2 6 5\n",
     "selected   2 faces"},

    {"a g line of two names, selected by the second",
     two_squares + "g left shared\nf 1 2 5\nf 1 5 4\ng right shared\nf 2 3 6\nf 2 6 5\n",
     "",
     {"--select", "group:shared"},
     "6 points | f 1 2 5 g left shared | f 1 5 4 g left shared | f 2 3 6 g right shared | f 2 6 5 g right shared",
     two_squares + "g left shared\nf 4 1 2\nf 2 5 4\ng right shared\nf 5 2 3\nf 3 6 5\n",
     "selected   4 faces"},

    {"an o name selects as a group",
     "o cube\n" + square + "f 1 2 3\nf 1 3 4\n",
     "",
     {"--select", "group:cube"},
     "4 points | f 1 2 3 o cube | f 1 3 4 o cube",
     "o cube\n" + square + "f 4 1 2\nf 2 3 4\n",
     "selected   2 faces"},

    {"a material name with blanks, in its material file",
     "mtllib m.mtl\n" + two_squares +
         "usemtl Hard Shiny Plastic\ns 1\nf 1 2 5\nf 1 5 4\nusemtl Soft # the rest\ns off\nf 2 3 6\nf 2 6 5\n",
     "newmtl Hard Shiny Plastic\nKd 1 1 1\nnewmtl Soft\n",
     {"--select", "material:Hard Shiny Plastic"},
     "6 points | f 1 2 5 m Hard Shiny Plastic, s 1 | f 1 5 4 m Hard Shiny Plastic, s 1 | f 2 3 6 m Soft | f 2 6 5 m "
     "Soft",
     "mtllib m.mtl\n" + two_squares +
         "usemtl Hard Shiny Plastic\ns 1\nf 4 1 2\nf 2 5 4\nusemtl Soft # the rest\ns off\nf 2 3 6\nf 2 6 5\n",
     "selected   2 faces"},

    {"a material selected without its material file",
     "mtllib missing.mtl\n" + two_squares + "usemtl red\nf 1 2 5\nf 1 5 4\nusemtl blue\nf 2 3 6\nf 2 6 5\n",
     "",
     {"--select", "material:red"},
     "6 points | f 1 2 5 m red | f 1 5 4 m red | f 2 3 6 m blue | f 2 6 5 m blue",
     "mtllib missing.mtl\n" + two_squares + "usemtl red\nf 4 1 2\nf 2 5 4\nusemtl blue\nf 2 3 6\nf 2 6 5\n",
     "Material file [ missing.mtl ] not found"},

    // each new triangle keeps the material of the face whose place it takes
    {"two materials without a material file",
     square + "usemtl red\nf 1 2 3\nusemtl blue\nf 1 3 4\n",
     "",
     {},
     "4 points | f 1 2 3 m red | f 1 3 4 m blue",
     square + "usemtl red\nf 4 1 2\nusemtl blue\nf 2 3 4\n",
     "surfaces   1 pair that mixed two materials: faces 1+2"},

    {"relative indices stay relative",
     square + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf -4/-4 -3/-3 -2/-2\nf -4/-4 -2/-2 -1/-1\n",
     "",
     {},
     "4 points, 4 vt | f 1/1 2/2 3/3 | f 1/1 3/3 4/4",
     square + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf -1/-1 -4/-4 -3/-3\nf -3/-3 -2/-2 -1/-1\n",
     ""},

    // point 4 comes after the first face's line: no relative index reaches it
    {"relative indices, and a point after the face",
     "v 0 0 0\nv 1 0 0\nv 1 1 0\nf -3 -2 -1\nv 0 1 0\nf 1 3 4\n",
     "",
     {},
     "4 points | f 1 2 3 | f 1 3 4",
     "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 4 -3 -2\nv 0 1 0\nf 2 3 4\n",
     ""},

    {"lone carriage returns end lines",
     "v 0 0 0\rv 1 0 0\rv 1 1 0\rv 0 1 0\rf 1 2 3\rf 1 3 4\r",
     "",
     {},
     "4 points | f 1 2 3 | f 1 3 4",
     "v 0 0 0\rv 1 0 0\rv 1 1 0\rv 0 1 0\rf 4 1 2\rf 2 3 4\r",
     ""},

    {"v lines with a w or with colours",
     "v 0 0 0 1\nv 1 0 0 0.5 0.5 0.5\nv 1 1 0 1 0 0\nv +0 +1 -0 1.0\nf 1 2 3\nf 1 3 4\n",
     "",
     {},
     "4 points | f 1 2 3 | f 1 3 4",
     "v 0 0 0 1\nv 1 0 0 0.5 0.5 0.5\nv 1 1 0 1 0 0\nv +0 +1 -0 1.0\nf 4 1 2\nf 2 3 4\n",
     ""},

    // an empty slot has no index; the new lines write it empty as the old ones did
    {"empty texture slots",
     square + "f 1/ 2/ 3/\nf 1/ 3/ 4/\n",
     "",
     {},
     "4 points | f 1 2 3 | f 1 3 4",
     square + "f 4/ 1/ 2/\nf 2/ 3/ 4/\n",
     "spun       1 pair"},

    {"empty normal slots after texture coordinates",
     square + four_texcoords + "f 1/1/ 2/2/ 3/3/\nf 1/1/ 3/3/ 4/4/\n",
     "",
     {},
     "4 points, 4 vt | f 1/1 2/2 3/3 | f 1/1 3/3 4/4",
     square + four_texcoords + "f 4/4/ 1/1/ 2/2/\nf 2/2/ 3/3/ 4/4/\n",
     "spun       1 pair"},

    {"both slots empty",
     square + "f 1// 2// 3//\nf 1// 3// 4//\n",
     "",
     {},
     "4 points | f 1 2 3 | f 1 3 4",
     square + "f 4// 1// 2//\nf 2// 3// 4//\n",
     "spun       1 pair"},

    {"an empty texture slot before a normal",
     square + "vn 0 0 1\nf 1//1 2//1 3//1\nf 1//1 3//1 4//1\n",
     "",
     {},
     "4 points, 1 vn | f 1//1 2//1 3//1 | f 1//1 3//1 4//1",
     square + "vn 0 0 1\nf 4//1 1//1 2//1\nf 2//1 3//1 4//1\n",
     "spun       1 pair"},

    // a comment glued to data is one as well; a written line gives it a blank
    {"comments glued to the last index and to a name",
     square + "usemtl red#paint\nf 1 2 3#lower\nf 1 3 4#\n",
     "",
     {"--select", "material:red"},
     "4 points | f 1 2 3 m red | f 1 3 4 m red",
     square + "usemtl red#paint\nf 4 1 2 #lower\nf 2 3 4 #\n",
     "selected   2 faces"},

    {"a material file whose name has blanks",
     "mtllib my materials.mtl\n" + square + "usemtl red\nf 1 2 3\nf 1 3 4\n",
     "newmtl red\n",
     {},
     "4 points | f 1 2 3 m red | f 1 3 4 m red",
     "mtllib my materials.mtl\n" + square + "usemtl red\nf 4 1 2\nf 2 3 4\n",
     "spun       1 pair",
     "my materials.mtl"},

    // no file has the whole name: its blanks part two names
    {"an mtllib line of two material files",
     "mtllib m.mtl other.mtl\n" + square + "usemtl red\nf 1 2 3\nf 1 3 4\n",
     "newmtl red\n",
     {},
     "4 points | f 1 2 3 m red | f 1 3 4 m red",
     "mtllib m.mtl other.mtl\n" + square + "usemtl red\nf 4 1 2\nf 2 3 4\n",
     "Material file [ other.mtl ] not found"},

    // a missing line end alone after a comment is common, and no sign of a cut
    {"a last comment with no line end",
     square + "f 1 2 3\nf 1 3 4\n# end",
     "",
     {},
     "4 points | f 1 2 3 | f 1 3 4",
     square + "f 4 1 2\nf 2 3 4\n# end",
     "spun       1 pair"},

    {"lines the tool does not model are copied",
     square + "l 1 2 3\np 4\nvp 0.5 0.5\ncstype bezier\nf 1 2 3\nf 1 3 4\nfo 1 2\nxyz what is this\n",
     "",
     {},
     "4 points | f 1 2 3 | f 1 3 4",
     square + "l 1 2 3\np 4\nvp 0.5 0.5\ncstype bezier\nf 4 1 2\nf 2 3 4\nfo 1 2\nxyz what is this\n",
     ""},
};

TEST(dialect, each_case_reads_as_meant_and_writes_byte_for_byte)
{
    for (const dialect &d : dialects)
    {
        tool_support::scratch dir;
        std::string in = dir.write("in.obj", d.obj);
        if (!d.mtl.empty())
            dir.write(d.mtl_name, d.mtl);
        EXPECT_EQ(reading(tool::read_obj(in)), d.reading) << d.what;

        std::vector<std::string> args{in, "-o", dir.path("out.obj")};
        args.insert(args.end(), d.args.begin(), d.args.end());
        tool_support::run r = tool_support::minihost(args);
        ASSERT_EQ(r.code, 0) << d.what << "\n" << r.err;
        EXPECT_EQ(tool_support::read_file(dir.path("out.obj")), d.output) << d.what;
        EXPECT_THAT(r.out + r.err, HasSubstr(d.says)) << d.what;
        if (d.says.find("Material file") == std::string::npos)
        {
            EXPECT_EQ(r.err, "") << d.what;
        }
    }
}

// Lines a reader must not guess at: each a message naming file and line.
TEST(dialect, malformed_lines_name_file_and_line)
{
    const std::pair<std::string, std::string> cases[] = {
        {square + "v 1 2\n", ":5: cannot read this point: expected x y z as numbers, then w or r g b"},
        {square + "v 1 2 x\n", ":5: cannot read this point"},
        {square + "v 1 2 3 4 5 6 7 8\n", ":5: cannot read this point"},
        {square + "vt\n", ":5: cannot read this texture coordinate: expected u [v [w]] as numbers"},
        {square + "vn 0 1\n", ":5: cannot read this normal: expected x y z as numbers"},
        {square + "s maybe\n", ":5: cannot read this smoothing group: expected a number or off"},
        {square + "f 1 2 3x\n", ":5: cannot read this face: an index is 0 or not a number"},
        {square + "f /1 2 3\n", ":5: cannot read this face: an index is 0 or not a number"},
        {square + "f 1/x 2 3\n", ":5: cannot read this face: an index is 0 or not a number"},
        {square + "f 1//2/3 2 3\n", ":5: cannot read this face: an index is 0 or not a number"},
        {square + "f 1 2 3000000000\n", ":5: cannot read this face: an index is 0 or not a number"},
        // the line counts joined lines one by one
        {"v 0 0 \\\n0\n" + square + "f 1 2 \\\n 3 0\n", ":7: cannot read this face: an index is 0 or not a number"},
        {"\xEF\xBB\xBF" + square + "f 1 2 9\n", ":5: face 1 refers to point 9, but the file has 4"},
        {square + "f 1 2 3\rf 1 9 3\r", ":6: face 2 refers to point 9, but the file has 4"},
    };
    for (const auto &[text, says] : cases)
    {
        tool_support::scratch dir;
        std::string in = dir.write("in.obj", text);
        tool_support::run r = tool_support::minihost({in});
        EXPECT_EQ(r.code, 2) << testing::PrintToString(text);
        EXPECT_THAT(r.err, HasSubstr(in + says)) << testing::PrintToString(text);
    }
}

// A material file named with blanks is read under its whole name, and is
// an input of the run: no output may replace it.
TEST(dialect, a_material_file_named_with_blanks_is_read_and_kept_from_the_outputs)
{
    tool_support::scratch dir;
    std::string in = dir.write("in.obj", "mtllib my materials.mtl\n" + square + "usemtl blue\nf 1 2 3\nf 1 3 4\n");
    dir.write("my materials.mtl", "newmtl red\n");
    tool_support::run r = tool_support::minihost({in});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "minihost: " + in + ": warning: line 6: material 'blue' is not in my materials.mtl\n");

    for (const char *option : {"-o", "--svg"})
    {
        r = tool_support::minihost({in, option, dir.path("my materials.mtl")});
        EXPECT_EQ(r.code, 2) << option;
        EXPECT_THAT(r.err, HasSubstr("is the material file " + dir.path("my materials.mtl") +
                                     ", which this run reads: write elsewhere"))
            << option;
        EXPECT_EQ(tool_support::read_file(dir.path("my materials.mtl")), "newmtl red\n") << option;
    }
}

// An `f` line of fewer than 3 points is copied, but is no face: the face
// numbers pass over it, and the report says where.
TEST(dialect, the_report_names_the_face_lines_that_face_numbers_skip)
{
    tool_support::scratch dir;
    std::string in = dir.write("in.obj", square + "f 1 2 3\nf 2\nf 1 3 4\nf 3 4\n");
    tool_support::run r = tool_support::minihost({in});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("input      " + in +
                                 ": 4 points, 2 faces\nskipped    2 `f` lines of fewer than 3 "
                                 "points, copied but no faces: face numbers skip them (lines 6, 8)\n"));
    EXPECT_THAT(r.out, HasSubstr("  #1 faces 1+2: edge 1-3 -> 2-4"));

    r = tool_support::minihost({in, "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    nlohmann::json input = nlohmann::json::parse(r.out)["input"];
    EXPECT_EQ(input["skipped_face_lines"], nlohmann::json::array({6, 8}));

    // none to skip: no line, and an empty list
    std::string whole = dir.write("whole.obj", square + "f 1 2 3\nf 1 3 4\n");
    r = tool_support::minihost({whole});
    EXPECT_THAT(r.out, testing::Not(HasSubstr("skipped")));
    r = tool_support::minihost({whole, "--json"});
    EXPECT_EQ(nlohmann::json::parse(r.out)["input"]["skipped_face_lines"], nlohmann::json::array());
}

// From a pipe (as from a shell's process substitution) the file has no size
// to read ahead by: it is read to its end, and gives what the file gives.
TEST(dialect, a_pipe_is_read_to_its_end)
{
    tool_support::scratch dir;
    std::string grid = tool_support::grid_obj(100, 100);
    std::string in = dir.write("grid.obj", grid);
    tool_support::run from_file = tool_support::minihost({in, "-o", dir.path("from-file.obj")});
    ASSERT_EQ(from_file.code, 0) << from_file.err;

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // the tool must not hold the writing end, or the pipe would never end
    ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    std::thread writer(
        [&]
        {
            for (size_t done = 0; done < grid.size();)
            {
                ssize_t n = ::write(ends[1], grid.data() + done, grid.size() - done);
                if (n <= 0)
                    break;
                done += size_t(n);
            }
            ::close(ends[1]);
        });
    tool_support::run from_pipe =
        tool_support::minihost({"/dev/fd/" + std::to_string(ends[0]), "-o", dir.path("from-pipe.obj")});
    writer.join();
    ::close(ends[0]);
    ASSERT_EQ(from_pipe.code, 0) << from_pipe.err;
    EXPECT_EQ(tool_support::read_file(dir.path("from-pipe.obj")), tool_support::read_file(dir.path("from-file.obj")));
}

} // namespace
