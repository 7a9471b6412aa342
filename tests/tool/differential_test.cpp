// The tool's reader against tinyobjloader, an independent reader: on the
// examples, the test data and generated meshes, whatever both read they must
// have understood alike (the differences we mean are listed in
// kit/obj_oracle.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "kit/obj_oracle.h"
#include "tool/formats/obj/obj_read.h"
#include "tool_support.h"

namespace
{

using testing_support::point_match;

// Reads `text` with both readers and compares what they understood; gives
// the refusal when either refuses it, "" when both read it.
std::string refusal(const std::string &text, const std::string &name, const std::string &material_dir,
                    point_match match)
{
    tool::mesh_file ours;
    try
    {
        ours = tool::parse_obj(text, name, material_dir);
    }
    catch (const tool::input_error &e)
    {
        return std::string("the tool refuses it: ") + e.what();
    }
    std::string error;
    std::optional<testing_support::obj_view> theirs = testing_support::oracle_view(text, material_dir, &error);
    if (!theirs)
        return name + ": tinyobjloader refuses it: " + error;
    EXPECT_EQ(testing_support::compare_views(testing_support::tool_view(ours), *theirs, match),
              std::vector<std::string>{})
        << name;
    return "";
}

// A mesh in most of the forms a file can take: points, texture coordinates
// and normals of up to three decimals; faces of three to six corners,
// written v, v/vt, v//vn or v/vt/vn (or v/, v/vt/ with an empty slot), with
// a comment glued to some, absolute or relative, between groups,
// materials of the examples' material file and smoothing groups, with lines
// the tool does not model among them.
std::string mixed_obj(unsigned seed)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    auto number = [&] { return std::to_string(pick(4001) - 2000) + "." + std::to_string(pick(1000)); };
    std::string text = "mtllib grid.mtl\n";
    int points = 0, texcoords = 0, normals = 0;
    for (int line = 0; line < 400; ++line)
    {
        switch (pick(12))
        {
        case 0:
        case 1:
        case 2:
            text += "v " + number() + " " + number() + " " + number() + "\n", ++points;
            break;
        case 3:
            text += "vt " + number() + " " + number() + "\n", ++texcoords;
            break;
        case 4:
            text += "vn " + number() + " " + number() + " " + number() + "\n", ++normals;
            break;
        case 5:
            text += pick(2) ? "g part" + std::to_string(pick(4)) + "\n"
                            : "usemtl " + std::string(pick(2) ? "red" : "blue") + "\n";
            break;
        case 6:
            text += pick(2) ? "s " + std::to_string(pick(3)) + "\n" : "l 1 2\n# a comment\n\n";
            break;
        default:
        {
            if (points < 3)
                break;
            int form = pick(4);
            bool relative = pick(2);
            if (((form & 1) && texcoords == 0) || ((form & 2) && normals == 0))
                form = 0;
            text += "f";
            // some faces leave their last slot empty: `1/`, `1/2/`
            bool empty_slot = pick(4) == 0 && form < 2;
            for (int k = 0, corners = 3 + pick(4); k < corners; ++k)
            {
                auto index = [&](int count)
                {
                    int i = pick(count);
                    return std::to_string(relative ? i - count : i + 1);
                };
                text += " " + index(points);
                if (form == 1)
                    text += "/" + index(texcoords);
                if (form == 2)
                    text += "//" + index(normals);
                if (form == 3)
                    text += "/" + index(texcoords) + "/" + index(normals);
                if (empty_slot)
                    text += "/";
            }
            text += pick(6) == 0 ? "#glued\n" : "\n";
        }
        }
    }
    return text;
}

TEST(differential, examples_and_generated_meshes_read_alike)
{
    int compared = 0;
    for (const auto &entry : std::filesystem::directory_iterator(EXAMPLES_DIR))
        if (entry.path().extension() == ".obj")
        {
            std::string text = tool_support::read_file(entry.path().string());
            EXPECT_EQ(refusal(text, entry.path().string(), EXAMPLES_DIR "/", point_match::ulp), "");
            ++compared;
        }
    EXPECT_GE(compared, 3);

    EXPECT_EQ(refusal(tool_support::grid_obj(30, 20), "grid.obj", "", point_match::ulp), "");
    EXPECT_EQ(refusal(tool::builtin_obj(), "(built-in mesh)", "", point_match::ulp), "");
    for (unsigned seed = 1; seed <= 40; ++seed)
        EXPECT_EQ(
            refusal(mixed_obj(seed), "mixed-" + std::to_string(seed) + ".obj", EXAMPLES_DIR "/", point_match::ulp), "");
}

// The malformed files of the test data: some either reader refuses; those
// both read (odd numbers among them) must agree.
TEST(differential, test_data_read_alike_where_both_read_it)
{
    int compared = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(TEST_DATA_DIR))
        if (entry.path().extension() == ".obj")
            compared += refusal(tool_support::read_file(entry.path().string()), entry.path().string(),
                                entry.path().parent_path().string() + "/", point_match::loose)
                            .empty();
    EXPECT_GE(compared, 5);
}

} // namespace
