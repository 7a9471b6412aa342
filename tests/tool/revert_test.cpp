// --revert: the pairs spun with the named reasons put back as they were,
// byte for byte, and the report of the mesh as written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <sstream>

#include "page_reader.h"
#include "tool_support.h"

namespace
{

using tool_support::lines_of;

using json = nlohmann::ordered_json;
using testing::HasSubstr;
using tool_support::read_file;

// Small meshes side by side, far apart on x > 0, each showing a reason:
//   faces 1-3    a square and a flap on its new diagonal: duplicate; the flap has no neighbour
//   faces 4-5    a square with a corner pushed in: non-convex
//   faces 6-7    a square wound two ways (its lines oddly spaced, with a comment): winding
//   faces 8-10   face 8 repeats a point and takes face 10: degenerate; face 9 left beside them
//   faces 11-13  a square and a flap on its old diagonal: opened edge; the flap left, taken
//   faces 14-15  a square: spun with no reason
//   faces 16-17  face 17 repeats a point of face 16: paired, not spun
//   faces 18-19  a square of two materials with a texture seam: surfaces, seams
const std::string every_reason = "# one mesh with every reason\n"
                                 "v 10 0 0\nv 11 0 0\nv 11 1 0\nv 10 1 0\nv 10.5 0.5 1\n"
                                 "f 1 2 3\nf 1 3 4\nf 2 4 5\n"
                                 "v 21.5 1.5 0\nv 22 0 0\nv 22 2 0\nv 20 2 0\n"
                                 "f 6 7 8\nf 6 8 9\n"
                                 "v 30 0 0\nv 31 0 0\nv 31 1 0\nv 30 1 0\n"
                                 "f  10 11   12\t# wound one way\r\nf 10 13 12\n"
                                 "v 40 0 0\nv 41 0 0\nv 41 1 0\nv 42 1 0\n"
                                 "f 14 16 16\nf 14 15 16\nf 15 17 16\n"
                                 "v 50 0 0\nv 51 0 0\nv 51 1 0\nv 50 1 0\nv 50.5 0.5 1\n"
                                 "f 18 19 20\nf 18 20 21\nf 18 20 22\n"
                                 "v 60 0 0\nv 61 0 0\nv 61 1 0\nv 60 1 0\n"
                                 "f 23 24 25\nf 23 25 26\n"
                                 "v 70 0 0\nv 71 0 0\nv 71 1 0\n"
                                 "f 27 28 29\nf 27 27 28\n"
                                 "v 80 0 0\nv 81 0 0\nv 81 1 0\nv 80 1 0\n"
                                 "vt 0 0\nvt 1 0\nvt 1 1\nvt 0.5 0\nvt 0 1\n"
                                 "usemtl red\nf 30/1 31/2 32/3\nusemtl blue\nf 30/4 32/3 33/5\n";

const char *const problems = "duplicate,non-convex,winding,degenerate,opened";

// the line of each face, by face number from 1
std::vector<size_t> face_lines(const std::vector<std::string> &lines)
{
    std::vector<size_t> at{0};
    for (size_t k = 0; k < lines.size(); ++k)
        if (lines[k].starts_with("f "))
            at.push_back(k);
    return at;
}

std::string faces_of(const json &pairs)
{
    std::string text;
    for (const json &p : pairs)
        text += (text.empty() ? "" : " ") + std::to_string(int(p["number"])) + ":" +
                std::to_string(int(p["input"][0])) + "+" + std::to_string(int(p["input"][1]));
    return text;
}

TEST(revert, the_problem_pairs_go_back_byte_for_byte_and_the_rest_stay_spun)
{
    tool_support::scratch dir;
    std::string in = dir.write("every.obj", every_reason);

    // as the command left it
    tool_support::run spun = tool_support::minihost({in, "-o", dir.path("spun.obj"), "--json"});
    ASSERT_EQ(spun.code, 0) << spun.err;
    json before = json::parse(spun.out);
    ASSERT_EQ(before["spun"]["count"], 7);
    EXPECT_EQ(before["reasons"]["duplicate_edge"]["input"], json::parse("[[1,2],[8,10]]"));
    EXPECT_EQ(before["reasons"]["non_convex"]["input"], json::parse("[[4,5],[8,10]]"));
    EXPECT_EQ(before["reasons"]["opposite_winding"]["input"], json::parse("[[6,7]]"));
    EXPECT_EQ(before["reasons"]["degenerate"]["input"], json::parse("[[8,10]]"));
    EXPECT_EQ(before["reasons"]["opened_edge"]["input"], json::parse("[[11,12]]"));
    EXPECT_EQ(before["reasons"]["mixed_surfaces"]["input"], json::parse("[[18,19]]"));
    EXPECT_EQ(before["reasons"]["seams"]["input"], json::parse("[18]"));
    EXPECT_EQ(before["unpaired"]["input"], json::parse("[3,9,13,16,17]"));

    // the same run, the problem pairs put back
    tool_support::run put_back =
        tool_support::minihost({in, "-o", dir.path("back.obj"), "--revert", problems, "--json"});
    ASSERT_EQ(put_back.code, 0) << put_back.err;
    json after = json::parse(put_back.out);
    EXPECT_EQ(faces_of(after["reverted"]), faces_of(json::parse(R"([{"number":1,"input":[1,2]},
        {"number":2,"input":[4,5]},{"number":3,"input":[6,7]},{"number":4,"input":[8,10]},
        {"number":5,"input":[11,12]}])")));
    EXPECT_EQ(after["reverted"][3]["reasons"], json::parse(R"(["duplicate_edge","non_convex","degenerate"])"));
    EXPECT_EQ(after["reverted"][0]["output"], json::parse("[1,2]"));
    // the pairs kept have their numbers in the order spun
    EXPECT_EQ(faces_of(after["spun"]["pairs"]), "6:14+15 7:18+19");
    EXPECT_EQ(after["spun"]["count"], 2);
    // the report is the written mesh's: the reasons of the pairs kept, and the
    // triangles the command took from others
    for (const char *gone : {"duplicate_edge", "non_convex", "opposite_winding", "degenerate", "opened_edge"})
        EXPECT_EQ(after["reasons"][gone]["count"], 0) << gone;
    EXPECT_EQ(after["reasons"]["mixed_surfaces"]["input"], json::parse("[[18,19]]"));
    EXPECT_EQ(after["unpaired"]["input"], json::parse("[3,9,13,16,17]"));
    EXPECT_EQ(after["reasons"]["neighbour_taken"]["input"], json::parse("[9,13]"));
    EXPECT_EQ(after["reasons"]["degenerate_neighbour"]["input"], json::parse("[9,16]"));

    // each reverted face has its input line, byte for byte; every other line
    // is the spun file's
    std::vector<std::string> input = lines_of(every_reason), plain = lines_of(read_file(dir.path("spun.obj"))),
                             back = lines_of(read_file(dir.path("back.obj")));
    ASSERT_EQ(back.size(), input.size());
    ASSERT_EQ(plain.size(), input.size());
    std::vector<size_t> at = face_lines(input);
    std::set<size_t> reverted_lines;
    for (int face : {1, 2, 4, 5, 6, 7, 8, 10, 11, 12})
        reverted_lines.insert(at[size_t(face)]);
    for (size_t k = 0; k < input.size(); ++k)
        EXPECT_EQ(back[k], reverted_lines.contains(k) ? input[k] : plain[k]) << "line " << k + 1;
    EXPECT_NE(back[at[14]], input[at[14]]);
    EXPECT_EQ(back[at[6]], "f  10 11   12\t# wound one way\r");

    // the text says the same: the pairs put back, with their reasons
    tool_support::run text = tool_support::minihost({in, "--revert", problems});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("\nspun       2 pairs\n"
                                    "reverted   5 pairs spun by the command and put back as they were, in 1 round: #1 "
                                    "faces 1+2 "
                                    "(duplicate), #2 faces 4+5 (non-convex), #3 faces 6+7 (winding), #4 faces 8+10 "
                                    "(duplicate, non-convex, degenerate), #5 faces 11+12 (opened)\n"));
    EXPECT_THAT(text.out, HasSubstr("\n  #6 faces 14+15: edge 23-25 -> 24-26\n  #7 faces 18+19: "));
}

// Every pair put back: the file written is the input, byte for byte. The
// JSON's keys name the reasons as well as the summary's words.
TEST(revert, every_pair_put_back_gives_the_input_again)
{
    tool_support::scratch dir;
    std::string in = dir.write("every.obj", every_reason);
    // all but the square spun with no reason
    tool_support::run r = tool_support::minihost(
        {in, "-s", "faces:1-13", "-s", "faces:16-19", "-o", dir.path("out.obj"), "--revert",
         "duplicate_edge,non-convex,opposite_winding,degenerate,opened_edge,mixed_surfaces", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    json report = json::parse(r.out);
    EXPECT_EQ(report["spun"]["count"], 0);
    EXPECT_EQ(report["reverted"].size(), 6u);
    EXPECT_EQ(read_file(dir.path("out.obj")), every_reason);

    // seams alone put back the pair with the texture seam
    r = tool_support::minihost({in, "-s", "faces:18-19", "-o", dir.path("seams.obj"), "--revert", "seams"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("reverted   1 pair spun by the command and put back as it was, in 1 round: #1 "
                                 "faces 18+19 (surfaces, seams)\n"));
    EXPECT_EQ(read_file(dir.path("seams.obj")), every_reason);
}

// Putting a pair back can give a kept pair a reason: the pairs are judged
// again until none has a named one. P (faces 1-2) folds along 1-2, a
// quadrilateral not convex: it is spun to 3-4 and put back. Q (faces 3-4),
// a square in the plane z = 0 across the same points 1 and 2, spins 5-6 to
// 1-2, the edge P had: with P back, 1-2 borders four faces, and Q, kept in
// the first round, is a duplicate in the second. R (faces 5-6), a square
// far off, is spun with no reason and stays so.
//
//     P, seen along y             Q, seen along z
//           3                           6
//         .' `.                       .'|`.
//       .'     `.                   .'  |  `.
//     1-----------2               1-----+-----2
//   4'                              `.  |  .'
//                                     `.|.'
//                                       5
TEST(revert, pairs_put_back_until_no_kept_pair_has_a_named_reason)
{
    const std::string cascade = "v 10 0 0\nv 12 0 0\nv 11 0 1\nv 9.5 0 -0.2\nv 11 -1 0\nv 11 1 0\n"
                                "f 3 1 2\nf 1 4 2\nf 5 6 1\nf 6 5 2\n"
                                "v 20 0 0\nv 21 0 0\nv 21 1 0\nv 20 1 0\nf 7 8 9\nf 7 9 10\n";
    tool_support::scratch dir;
    std::string in = dir.write("cascade.obj", cascade);

    // as the command left it: P alone has a reason
    tool_support::run spun = tool_support::minihost({in, "--json"});
    ASSERT_EQ(spun.code, 0) << spun.err;
    json before = json::parse(spun.out);
    EXPECT_EQ(before["reasons"]["non_convex"]["input"], json::parse("[[1,2]]"));
    EXPECT_EQ(before["reasons"]["duplicate_edge"]["count"], 0);

    tool_support::run r = tool_support::minihost({in, "-o", dir.path("out.obj"), "--revert", problems, "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    json after = json::parse(r.out);
    EXPECT_EQ(after["revert_rounds"], 2);
    EXPECT_EQ(faces_of(after["reverted"]), "1:1+2 2:3+4");
    EXPECT_EQ(after["reverted"][0]["reasons"], json::parse(R"(["non_convex"])"));
    EXPECT_EQ(after["reverted"][1]["reasons"], json::parse(R"(["duplicate_edge"])"));
    EXPECT_EQ(faces_of(after["spun"]["pairs"]), "3:5+6");
    EXPECT_EQ(after["spun"]["pairs"][0]["reasons"], json::array());
    for (const char *reason : {"duplicate_edge", "non_convex", "opposite_winding", "degenerate", "opened_edge"})
        EXPECT_EQ(after["reasons"][reason]["count"], 0) << reason;
    // P and Q as they were, R spun
    std::vector<std::string> input = lines_of(cascade), written = lines_of(read_file(dir.path("out.obj")));
    ASSERT_EQ(written.size(), input.size());
    for (size_t k = 0; k < input.size(); ++k)
        EXPECT_EQ(written[k] == input[k], k < 14) << "line " << k + 1;

    tool_support::run text = tool_support::minihost({in, "--revert", problems});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("\nreverted   2 pairs spun by the command and put back as they were, in 2 rounds: "
                                    "#1 faces 1+2 (non-convex), #2 faces 3+4 (duplicate)\n"));

    // a reason not named puts nothing back in a later round: Q stays, a duplicate
    r = tool_support::minihost({in, "--revert", "non-convex", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    after = json::parse(r.out);
    EXPECT_EQ(after["revert_rounds"], 1);
    EXPECT_EQ(faces_of(after["reverted"]), "1:1+2");
    EXPECT_EQ(after["reasons"]["duplicate_edge"]["input"], json::parse("[[3,4]]"));
}

// The picture's legend and the page's data name every reason, count the
// pairs put back and fill their faces so.
TEST(revert, the_picture_and_the_page_show_every_reason_and_the_pairs_put_back)
{
    tool_support::scratch dir;
    std::string in = dir.write("every.obj", every_reason);
    tool_support::run r = tool_support::minihost({in, "--dry-run", "--svg", dir.path("every.svg"), "--html",
                                                  dir.path("every.html"), "--revert", "winding,opened"});
    ASSERT_EQ(r.code, 0) << r.err;

    std::string svg = read_file(dir.path("every.svg"));
    for (const char *item :
         {">duplicate edge (2)<", ">not convex (2)<", ">wound oppositely (0)<", ">degenerate (1)<", ">opened edge (0)<",
          ">unpaired, no area (1)<", ">unpaired, by a degenerate (2)<", ">reverted pair (2)<"})
        EXPECT_THAT(svg, HasSubstr(item));

    page_reader::json data = page_reader::page_data(read_file(dir.path("every.html")));
    EXPECT_EQ(data["counts"]["reverted"], 2);
    EXPECT_EQ(data["counts"]["reasons"]["degenerate"], 1);
    EXPECT_EQ(data["counts"]["reasons"]["degenerate_unpaired"], 1);
    EXPECT_EQ(data["counts"]["reasons"]["degenerate_neighbour"], 2);
    std::map<std::string, bool> problem;
    for (const page_reader::json &l : data["legend"])
        problem[l["key"]] = l["problem"];
    for (const char *key : {"duplicate_edge", "non_convex", "opposite_winding", "degenerate", "opened_edge"})
        EXPECT_TRUE(problem[key]) << key;
    for (const char *key : {"mixed_surfaces", "degenerate_unpaired", "degenerate_neighbour", "reverted"})
        EXPECT_TRUE(problem.contains(key) && !problem[key]) << key;

    // faces by input number: 6-7 and 11-12 put back, 8 and 10 a degenerate pair, 17 of no area
    std::map<int, std::string> fill;
    for (size_t k = 0; k < data["after"]["count"]; ++k)
    {
        page_reader::json f = page_reader::face(data, "after", k);
        fill[f["input"]] = f["fill"];
    }
    EXPECT_EQ(fill[6], "reverted");
    EXPECT_EQ(fill[12], "reverted");
    EXPECT_EQ(fill[8], "duplicate_edge");
    EXPECT_EQ(fill[17], "degenerate_unpaired");
    EXPECT_EQ(fill[16], "degenerate_neighbour");
    std::vector<int> reverted;
    for (const page_reader::json &p : page_reader::pairs(data))
        if (p.value("reverted", false))
            reverted.push_back(p["number"]);
    EXPECT_EQ(reverted, std::vector<int>({3, 5}));
}

TEST(revert, an_unknown_reason_is_bad_usage_naming_the_valid_ones)
{
    tool_support::scratch dir;
    std::string in = dir.write("every.obj", every_reason);
    for (const char *list : {"duplicate,folded", "", "winding,", "taken"})
    {
        tool_support::run r = tool_support::minihost({in, "-o", dir.path("out.obj"), "--revert", list});
        EXPECT_EQ(r.code, 2) << list;
        EXPECT_THAT(r.err, HasSubstr("the reasons of a spun pair are duplicate (duplicate_edge), non-convex "
                                     "(non_convex), winding (opposite_winding), degenerate, opened (opened_edge), "
                                     "surfaces (mixed_surfaces), seams"))
            << list;
        EXPECT_EQ(dir.files(), std::vector<std::string>{"every.obj"}) << list;
    }
}

} // namespace
