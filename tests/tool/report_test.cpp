// The report: why each triangle was or was not spun, in the text summary,
// as JSON and as an SVG picture rendered by a real renderer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>
#include <sstream>

#include "tool/report/reasons.h"
#include "tool_support.h"

extern char **environ;

namespace
{

using json = nlohmann::ordered_json;
using testing::HasSubstr;
using tool_support::example;
using tool_support::read_file;

// "label count: faces" for each count of the report, in the summary's
// order; an unpaired triangle's kinds indented under "unpaired"
const char *const labels[][2] = {
    {"duplicate", "duplicate_edge"},
    {"non-convex", "non_convex"},
    {"winding", "opposite_winding"},
    {"degenerate", "degenerate"},
    {"opened", "opened_edge"},
    {"surfaces", "mixed_surfaces"},
    {"seams", "seams"},
    {"unpaired", "unpaired"},
    {"  taken", "neighbour_taken"},
    {"  no neighbour", "no_neighbour"},
    {"  degenerate", "degenerate_unpaired"},
    {"  beside degenerate", "degenerate_neighbour"},
};

// the counts that are not 0, each with its faces, joined by " | "
std::string join_counts(const std::vector<std::string> &counts)
{
    std::string digest;
    for (const std::string &c : counts)
        if (!c.empty())
            digest += (digest.empty() ? "" : " | ") + c;
    return digest;
}

std::string digest_of_text(const std::string &out)
{
    std::map<std::string, std::string> found;
    std::regex line(R"(^( *\S+(?: neighbour| degenerate)?) +(\d+)[^:\n]*(?:: faces (.*))?$)");
    std::istringstream in(out);
    for (std::string text; std::getline(in, text);)
        if (std::smatch m; std::regex_match(text, m, line))
            found[m[1]] = m[2].str() + (m[3].matched ? ": " + m[3].str() : "");
    std::vector<std::string> counts;
    for (const auto &label : labels)
        if (!found.contains(label[0]))
            counts.push_back(std::string(label[0]) + " missing");
        else if (found[label[0]] != "0")
            counts.push_back(std::string(label[0]) + " " + found[label[0]]);
    return join_counts(counts);
}

std::string face_text(const json &face)
{
    return face.is_array() ? std::to_string(int(face[0])) + "+" + std::to_string(int(face[1]))
                           : std::to_string(int(face));
}

std::string digest_of_json(const json &report)
{
    std::vector<std::string> counts;
    for (const auto &label : labels)
    {
        const json &r = std::string(label[1]) == "unpaired" ? report["unpaired"] : report["reasons"][label[1]];
        std::string faces;
        for (const json &face : r["input"])
            faces += (faces.empty() ? ": " : ", ") + face_text(face);
        if (int(r["count"]) != 0)
            counts.push_back(std::string(label[0]) + " " + std::to_string(int(r["count"])) + faces);
        // nothing moves in these files: each face keeps its number
        EXPECT_EQ(r["output"], r["input"]) << label[1];
    }
    return join_counts(counts);
}

struct fixture
{
    const char *what;
    std::string obj, mtl;
    std::vector<std::string> select;
    std::string digest;
    std::vector<int> seam_points;
};

// A unit square, its points numbered
//
//   4-----3
//   |     |
//   |     |
//   1-----2
const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

const fixture fixtures[] = {
    // faces 1 and 2 spin their diagonal 1-3 to 2-4, an edge that face 3, a
    // flap standing on the square with its tip 5 above the middle, has already
    {"duplicate diagonal",
     square + "v 0.5 0.5 1\nf 1 2 3\nf 1 3 4\nf 2 4 5\n",
     "",
     {"--select", "faces:1-2"},
     "duplicate 1: 1+2",
     {}},

    // the square twice over: both pairs spin 1-3 to 2-4, so each new
    // diagonal borders four faces, its own pair's and the other's
    {"two pairs, one new diagonal",
     square + "f 1 2 3\nf 1 3 4\nf 1 2 3\nf 1 3 4\n",
     "",
     {},
     "duplicate 2: 1+2, 3+4",
     {}},

    // point 1 pokes into the square: the quadrilateral 1-2-3-4 is not convex
    // at 1, and the new diagonal 2-4 runs outside it
    //
    //   4-----------3
    //      `.     / |
    //         `1    |
    //           \   |
    //             \ |
    //               2
    {"non-convex quadrilateral",
     "v 1.5 1.5 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nf 1 2 3\nf 1 3 4\n",
     "",
     {},
     "non-convex 1: 1+2",
     {}},

    // both faces run their shared edge from 3 to 1
    {"opposite winding", square + "f 1 2 3\nf 1 4 3\n", "", {}, "winding 1: 1+2", {}},

    {"two materials",
     "mtllib two.mtl\n" + square + "usemtl red\nf 1 2 3\nusemtl blue\nf 1 3 4\n",
     "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n",
     {},
     "surfaces 1: 1+2",
     {}},

    // point 1 has texture coordinate 1 in face 1 and 4 in face 2; the new
    // triangle (4 1 2) takes face 1's place and its value
    {"texture seam",
     square + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0.5 0\nvt 0 1\nf 1/1 2/2 3/3\nf 1/4 3/3 4/5\n",
     "",
     {},
     "seams 1: 1",
     {1}},

    // faces 1 and 2 pair; 3 is left beside 2, which was taken; 4 has no
    // neighbour at all
    //
    //   4-----5          8
    //   | \ 2 | \        | `.
    //   | 1 \ | 3 \      | 4 `.
    //   1-----2-----3    6-----7
    {"unpaired",
     "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 3 0 0\nv 4 0 0\nv 3 1 0\n"
     "f 1 2 4\nf 2 5 4\nf 2 3 5\nf 6 7 8\n",
     "",
     {},
     "unpaired 2: 3, 4 |   taken 1: 3 |   no neighbour 1: 4",
     {}},

    // A new triangle with no area: 2 lies on the new diagonal 1-3, so the
    // triangle (1 2 3) is a line, though the quadrilateral is not flat.
    //
    //         4
    //       .'|`.
    //     1---2---3
    {"flat new triangle", "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 1 1 0\nf 1 2 4\nf 2 3 4\n", "", {}, "non-convex 1: 1+2", {}},

    // the same with 1, 2, 3 in a line only in decimals: in binary the new
    // triangle keeps an area of 1e-17, facing the quadrilateral's way
    {"flat new triangle, rounded",
     "v 0 0 0\nv 0.1 0.3 0\nv 0.3 0.9 0\nv -0.5 1 0\nf 1 2 4\nf 2 3 4\n",
     "",
     {},
     "non-convex 1: 1+2",
     {}},

    // The new triangle (1 2 3) stands edge-on to the quadrilateral: point 4
    // lies straight off its plane from point 2 (4 - 2 is square to 2 - 1 and
    // to 3 - 1), so the quadrilateral's normal lies in that plane. In binary
    // the cosine comes out 3e-17, not 0: rounding noise that must not pass
    // for a lean towards the quadrilateral's face.
    {"new triangle edge-on, in rounding noise",
     "v 0 0 0.3\nv 2 0.5 0.3\nv 2 1 2.3\nv 1.5 2.5 -0.2\nf 1 2 4\nf 2 3 4\n",
     "",
     {},
     "non-convex 1: 1+2",
     {}},

    // the same with point 4 moved by 1e-10: the new triangle leans 3e-11
    // towards the quadrilateral's face, above the tolerance: convex
    {"new triangle just off edge-on",
     "v 0 0 0.3\nv 2 0.5 0.3\nv 2 1 2.3\nv 1.5 2.5 -0.1999999999\nf 1 2 4\nf 2 3 4\n",
     "",
     {},
     "",
     {}},

    // a convex square folded by a millionth, far from the origin
    {"convex, nearly flat",
     "v 1000.1 0.7 0\nv 1001.1 0.7 0\nv 1001.1 1.7 1e-6\nv 1000.1 1.7 0\nf 1 2 3\nf 1 3 4\n",
     "",
     {},
     "",
     {}},

    // four points on one spot: the quadrilateral has no area, nor has either
    // triangle
    {"quadrilateral on one spot",
     "v 1 1 0\nv 1 1 0\nv 1 1 0\nv 1 1 0\nf 1 2 3\nf 1 3 4\n",
     "",
     {},
     "non-convex 1: 1+2 | degenerate 1: 1+2",
     {}},

    // A triangle repeating a point pairs with one that shares only that
    // point (the command's rule for it): face 1 (1 3 3) takes face 3, and
    // the spin makes two copies of face 2 (1 2 3), its real neighbour, left
    // unpaired.
    {"degenerate triangle paired by a point",
     "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 2 1 0\nf 1 3 3\nf 1 2 3\nf 2 4 3\n",
     "",
     {},
     "duplicate 1: 1+3 | non-convex 1: 1+3 | degenerate 1: 1+3 | unpaired 1: 2 |   taken 1: 2 |   beside degenerate 1: "
     "2",
     {}},

    // Face 2 (1 1 2) lists only points of face 1: the command pairs the two
    // and leaves them as they were. Face 3 lost face 1 to that pair.
    {"paired with a degenerate triangle, not spun",
     "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 2 1 0\nf 1 2 3\nf 1 1 2\nf 2 4 3\n",
     "",
     {},
     "unpaired 3: 1, 2, 3 |   taken 1: 3 |   degenerate 1: 2 |   beside degenerate 2: 1, 3",
     {}},

    // face 3, a flap standing on the square's diagonal 1-3, keeps that
    // edge when faces 1 and 2 spin it away: it borders one face now
    {"opened edge",
     square + "v 0.5 0.5 1\nf 1 2 3\nf 1 3 4\nf 1 3 5\n",
     "",
     {"--select", "faces:1-2"},
     "opened 1: 1+2",
     {}},
};

TEST(report, each_fixture_shows_its_reason_in_text_and_json_alike)
{
    for (const fixture &f : fixtures)
    {
        tool_support::scratch dir;
        std::string in = dir.write("in.obj", f.obj);
        if (!f.mtl.empty())
            dir.write("two.mtl", f.mtl);
        std::vector<std::string> args{in};
        args.insert(args.end(), f.select.begin(), f.select.end());

        tool_support::run text = tool_support::minihost(args);
        ASSERT_EQ(text.code, 0) << f.what << "\n" << text.err;
        EXPECT_EQ(digest_of_text(text.out), f.digest) << f.what << "\n" << text.out;

        args.push_back("--json");
        tool_support::run as_json = tool_support::minihost(args);
        ASSERT_EQ(as_json.code, 0) << f.what << "\n" << as_json.err;
        json report = json::parse(as_json.out);
        EXPECT_EQ(digest_of_json(report), f.digest) << f.what;
        EXPECT_EQ(report["reasons"]["seams"]["points"], json(f.seam_points)) << f.what;
    }
}

// two corners of the grid, far apart: neither has a selected neighbour, and
// the summary says so rather than leaving "unpaired 2" unexplained
TEST(report, unpaired_triangles_with_no_neighbour_are_counted)
{
    tool_support::run text = tool_support::minihost({example("grid.obj"), "-s", "faces:1,16"});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(digest_of_text(text.out), "unpaired 2: 1, 16 |   no neighbour 2: 1, 16") << text.out;
    EXPECT_THAT(text.out, HasSubstr("\n  no neighbour 2 with no selected triangle sharing an edge with them: faces 1, "
                                    "16\n"));

    tool_support::run as_json = tool_support::minihost({example("grid.obj"), "-s", "faces:1,16", "--json"});
    ASSERT_EQ(as_json.code, 0) << as_json.err;
    json report = json::parse(as_json.out);
    EXPECT_EQ(report["reasons"]["no_neighbour"]["count"], 2);
    EXPECT_EQ(report["reasons"]["no_neighbour"]["input"], json::parse("[1,16]"));
    EXPECT_EQ(report["reasons"]["neighbour_taken"]["count"], 0);
}

// A triangle of two kinds makes the kinds add up to more than the unpaired
// triangles: a line says which are counted twice, and only then.
TEST(report, unpaired_kinds_that_overlap_are_named)
{
    // face 1 (1 3 3) takes face 3 and spins it into copies of face 2: face 2
    // lost its neighbour (taken) to a degenerate pair (beside degenerate)
    tool_support::scratch dir;
    std::string in = dir.write("in.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 2 1 0\nf 1 3 3\nf 1 2 3\nf 2 4 3\n");
    tool_support::run r = tool_support::minihost({in});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\nunpaired   1 selected triangle left as it was: faces 2\n"));
    EXPECT_THAT(r.out, HasSubstr("\n  overlap  1 triangle counted under more than one kind above: faces 2\n"));

    r = tool_support::minihost({example("grid.obj")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, testing::Not(HasSubstr("overlap")));
}

// the keys of every object, and of the first element of every array
std::string skeleton(const json &j)
{
    if (j.is_object())
    {
        std::string s = "{";
        for (auto it = j.begin(); it != j.end(); ++it)
            s += (s.size() > 1 ? "," : "") + it.key() + skeleton(it.value());
        return s + "}";
    }
    if (j.is_array() && !j.empty() && j[0].is_object())
        return "[" + skeleton(j[0]) + "]";
    return "";
}

TEST(report, json_has_the_documented_fields_in_order)
{
    tool_support::scratch dir;
    tool_support::run r =
        tool_support::minihost({example("grid.obj"), "-o", dir.path("out.obj"), "--svg", dir.path("out.svg"), "--html",
                                dir.path("out.html"), "--json", "--log"});
    ASSERT_EQ(r.code, 0) << r.err;
    json report = json::parse(r.out);

    const std::string reason = "{count,hint,input,output}";
    EXPECT_EQ(skeleton(report), "{input{file,points,faces,skipped_face_lines},"
                                "selected{faces,triangles,ignored,quadrilaterals},outcome,"
                                "spun{count,pairs[{number,input,output,old_edge,new_edge,reasons}]},reverted,"
                                "revert_rounds,unpaired" +
                                    reason + ",reasons{neighbour_taken" + reason + ",no_neighbour" + reason +
                                    ",degenerate_unpaired" + reason + ",degenerate_neighbour" + reason +
                                    ",duplicate_edge" + reason + ",non_convex" + reason + ",opposite_winding" + reason +
                                    ",degenerate" + reason + ",opened_edge" + reason + ",mixed_surfaces" + reason +
                                    ",seams{count,hint,input,output,points}},output,not_written,picture,page,"
                                    "time_ms{read,command,reasons,write},log}");
    // without --revert there is no list of pairs put back
    EXPECT_EQ(report["reverted"], nullptr);
    EXPECT_EQ(report["revert_rounds"], nullptr);

    // the grid's two materials meet at a texture seam: the text's numbers
    EXPECT_EQ(report["outcome"], "done");
    EXPECT_EQ(report["spun"]["count"], 6);
    EXPECT_EQ(report["spun"]["pairs"][1],
              json::parse(R"({"number":1,"input":[3,10],"output":[3,10],"old_edge":[3,8],"new_edge":[2,9],
                              "reasons":["mixed_surfaces"]})"));
    EXPECT_EQ(report["reasons"]["mixed_surfaces"]["input"], json::parse("[[3,10],[7,14]]"));

    // a pair's number is its place in the order the command spun: its
    // faces are the command's removals 2n - 1 and 2n
    std::vector<uint32_t> removed;
    for (const json &line : report["log"])
        if (std::string text = line; text.starts_with("remove_polygon "))
            removed.push_back(uint32_t(std::stoul(text.substr(15))));
    ASSERT_EQ(removed.size(), 12u);
    for (const json &pair : report["spun"]["pairs"])
    {
        size_t n = pair["number"];
        std::vector<uint32_t> faces{pair["input"][0], pair["input"][1]}, taken{removed[2 * n - 2], removed[2 * n - 1]};
        std::sort(taken.begin(), taken.end());
        EXPECT_EQ(faces, taken) << "pair #" << n;
    }
    EXPECT_EQ(report["reasons"]["seams"]["input"], json::parse("[3,7,10,14]"));
    EXPECT_EQ(report["reasons"]["neighbour_taken"]["input"], json::parse("[4,8,11,15]"));
    EXPECT_EQ(report["output"], dir.path("out.obj"));
    EXPECT_EQ(report["not_written"], nullptr);
    EXPECT_EQ(report["picture"], dir.path("out.svg"));
    EXPECT_EQ(report["page"], dir.path("out.html"));
    EXPECT_EQ(report["log"][0], "begin_edit 0 0 1");
}

// the command refuses a single triangle: nothing to report on, nothing drawn
TEST(report, json_of_a_run_with_nothing_to_spin_has_no_reasons_and_no_picture)
{
    tool_support::scratch dir;
    std::string in = dir.write("one.obj", square + "f 1 2 3\n");
    tool_support::run r =
        tool_support::minihost({in, "--json", "--svg", dir.path("out.svg"), "--html", dir.path("out.html")});
    EXPECT_EQ(r.code, 7);
    json report = json::parse(r.out);
    EXPECT_EQ(report["outcome"], "nothing_to_spin");
    EXPECT_EQ(report["reasons"], nullptr);
    EXPECT_EQ(report["unpaired"], nullptr);
    EXPECT_EQ(report["picture"], nullptr);
    EXPECT_EQ(report["page"], nullptr);
    EXPECT_EQ(dir.files(), std::vector<std::string>{"one.obj"});
}

// a path is bytes, not text: a byte that is no UTF-8 shows as U+FFFD, and
// the report is still one JSON object
TEST(report, json_names_that_are_not_utf8_come_out_replaced)
{
    tool_support::scratch dir;
    std::string in = dir.write("grid\xff.obj", tool_support::grid_obj(2, 1));
    tool_support::run r = tool_support::minihost({in, "-o", dir.path("out\xc3.obj"), "--json", "--log"});
    ASSERT_EQ(r.code, 0) << r.err;
    json report = json::parse(r.out);
    EXPECT_EQ(report["input"]["file"], dir.path("grid\xef\xbf\xbd.obj"));
    EXPECT_EQ(report["output"], dir.path("out\xef\xbf\xbd.obj"));
    EXPECT_EQ(report["outcome"], "done");
}

// Renders with rsvg-convert and gives the PNG's width and height.
std::pair<int, int> rendered_size(const std::string &svg, const std::string &png)
{
    std::vector<std::string> args{"rsvg-convert", svg, "-o", png};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    int status = 0;
    if (::posix_spawnp(&child, "rsvg-convert", nullptr, nullptr, argv.data(), environ) != 0 ||
        ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
        ADD_FAILURE() << "rsvg-convert failed on " << svg << " (make test installs it with librsvg2-bin)";
        return {0, 0};
    }
    std::string bytes = read_file(png);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0)
        return {0, 0};
    auto be32 = [&](size_t at)
    {
        return int(uint8_t(bytes[at])) << 24 | int(uint8_t(bytes[at + 1])) << 16 | int(uint8_t(bytes[at + 2])) << 8 |
               int(uint8_t(bytes[at + 3]));
    };
    return {be32(16), be32(20)};
}

const std::pair<int, int> picture_size{1200, 770};

TEST(report, picture_of_an_example_renders)
{
    tool_support::scratch dir;
    std::string svg = dir.path("grid.svg");
    tool_support::run r = tool_support::minihost({example("grid.obj"), "--svg", svg});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("picture    " + svg));
    EXPECT_EQ(rendered_size(svg, dir.path("grid.png")), picture_size);
    std::string text = read_file(svg);
    EXPECT_THAT(text, HasSubstr("grid.obj: 16 faces, seen along z<"));
    EXPECT_THAT(text, HasSubstr(">two materials (2)<"));
    EXPECT_THAT(text, HasSubstr(">unpaired, neighbour taken (4)<"));
    EXPECT_THAT(text, HasSubstr(">seam corner (4)<"));

    // a square standing in the x-z plane is seen along y, from the side it
    // faces (-y), not from behind
    std::string upright = dir.write("upright.obj", "v 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1\nf 1 2 3\nf 1 3 4\n");
    r = tool_support::minihost({upright, "--svg", svg, "--dry-run"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(read_file(svg), HasSubstr("2 faces, seen along y (from -y)<"));
    EXPECT_EQ(rendered_size(svg, dir.path("upright.png")), picture_size);
}

// Past a few thousand faces only the selection's surroundings are drawn, so
// the file stays small whatever the mesh.
TEST(report, picture_of_a_large_mesh_draws_the_surroundings_only)
{
    tool_support::scratch dir;
    std::string in = dir.write("large.obj", tool_support::grid_obj(120, 120));
    std::string svg = dir.path("large.svg"), out = dir.path("large-spun.obj");
    tool_support::run r = tool_support::minihost({in, "--svg", svg, "-o", out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(tool_support::judge_output(in, out), testing::IsEmpty());

    std::string text = read_file(svg);
    std::smatch drawn;
    ASSERT_TRUE(std::regex_search(text, drawn, std::regex("28800 faces, seen along z; ([0-9]+) of them drawn")));
    EXPECT_LT(std::stoi(drawn[1]), 4000);
    EXPECT_LT(text.size(), 400'000u);
    EXPECT_EQ(rendered_size(svg, dir.path("large.png")), picture_size);

    // the whole of it is drawn simplified, to about as many triangles
    r = tool_support::minihost({in, "--svg", svg, "--zoom", "all"});
    ASSERT_EQ(r.code, 0) << r.err;
    text = read_file(svg);
    ASSERT_TRUE(
        std::regex_search(text, drawn, std::regex("28800 faces, seen along z; simplified to ([0-9]+) triangles")));
    EXPECT_LT(std::stoi(drawn[1]), 4000);
    EXPECT_LT(text.size(), 400'000u);
    EXPECT_EQ(rendered_size(svg, dir.path("large-all.png")), picture_size);
}

// A panel of the picture as drawn: its faces in the order painted, each
// with its fill and its outline in the panel's pixels.
struct painted_face
{
    int r = 0, g = 0, b = 0;
    std::vector<std::pair<double, double>> outline;
};

std::string panel_of(const std::string &svg, const std::string &name)
{
    size_t from = svg.find("<g id=\"" + name + "\"");
    return from == std::string::npos ? "" : svg.substr(from, svg.find("<g id=", from + 1) - from);
}

std::vector<painted_face> faces_of(const std::string &panel)
{
    std::vector<painted_face> faces;
    std::regex path(R"re(<path(?: class="b")? fill="#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})" d="([^"]*)")re");
    std::regex step(R"([Mlz]|-?[0-9]+(?:\.[0-9]+)?)");
    for (std::sregex_iterator it(panel.begin(), panel.end(), path), end; it != end; ++it)
    {
        const std::smatch &m = *it;
        painted_face face;
        face.r = std::stoi(m[1], nullptr, 16), face.g = std::stoi(m[2], nullptr, 16),
        face.b = std::stoi(m[3], nullptr, 16);
        std::string d = m[4];
        std::vector<std::string> tokens;
        for (std::sregex_iterator t(d.begin(), d.end(), step); t != end; ++t)
            tokens.push_back(t->str());
        double x = 0, y = 0;
        for (size_t k = 0; k < tokens.size();)
        {
            const std::string &command = tokens[k++];
            if (command == "z")
            {
                faces.push_back(face);
                face.outline.clear();
                continue;
            }
            double dx = std::stod(tokens[k]), dy = std::stod(tokens[k + 1]);
            k += 2;
            x = command == "M" ? dx : x + dx;
            y = command == "M" ? dy : y + dy;
            face.outline.emplace_back(x, y);
        }
    }
    return faces;
}

bool inside(const std::vector<std::pair<double, double>> &outline, double x, double y)
{
    bool in = false;
    for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++)
    {
        auto [xi, yi] = outline[i];
        auto [xj, yj] = outline[j];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            in = !in;
    }
    return in;
}

// The faces a panel shows, each as its corners in pixels, in no order.
std::multiset<std::vector<std::pair<long, long>>> shapes_of(const std::string &panel)
{
    std::multiset<std::vector<std::pair<long, long>>> shapes;
    for (const painted_face &face : faces_of(panel))
    {
        std::vector<std::pair<long, long>> corners;
        for (auto [x, y] : face.outline)
            corners.emplace_back(std::lround(x * 10), std::lround(y * 10));
        std::sort(corners.begin(), corners.end());
        shapes.insert(corners);
    }
    return shapes;
}

// The "after" panel draws the mesh written, not the one read: the same
// faces as the "before" panel of a run on the written mesh, seen alike.
TEST(report, picture_after_panel_shows_the_written_mesh)
{
    for (const std::string &input :
         {example("grid.obj"), std::string(EXAMPLES_DIR) + "/../tool/pictures/viewer/test/fixtures/ball.obj"})
    {
        tool_support::scratch dir;
        std::string out = dir.path("out.obj"), first = dir.path("first.svg"), again = dir.path("again.svg");
        const std::vector<std::string> seen{"--view", "front", "--zoom", "all"};
        std::vector<std::string> args{input, "-o", out, "--svg", first};
        args.insert(args.end(), seen.begin(), seen.end());
        ASSERT_EQ(tool_support::minihost(args).code, 0) << input;
        args = {out, "--dry-run", "--svg", again};
        args.insert(args.end(), seen.begin(), seen.end());
        ASSERT_EQ(tool_support::minihost(args).code, 0) << input;

        auto after = shapes_of(panel_of(read_file(first), "after"));
        EXPECT_GT(after.size(), 8u) << input;
        EXPECT_EQ(after, shapes_of(panel_of(read_file(again), "before"))) << input;
        EXPECT_NE(after, shapes_of(panel_of(read_file(first), "before"))) << input;
    }
}

// A closed box, 4 x 2 x 1, wound outwards; its side at z = 0 (the last two
// faces, so that drawing in file order would paint it over the rest) is
// selected and spun: green, the rest grey.
const std::string box_obj = "v 0 0 0\nv 4 0 0\nv 4 2 0\nv 0 2 0\nv 0 0 1\nv 4 0 1\nv 4 2 1\nv 0 2 1\n"
                            "f 5 6 7\nf 5 7 8\nf 2 3 7\nf 2 7 6\nf 1 5 8\nf 1 8 4\nf 4 8 7\nf 4 7 3\nf 1 2 6\n"
                            "f 1 6 5\nf 1 3 2\nf 1 4 3\n";

TEST(report, picture_is_seen_from_the_side_asked_and_the_nearest_face_wins)
{
    struct view_case
    {
        const char *view, *seen;
        const char *window; // what the panel frames, in the view's right and up
        bool green_in_front;
        int green_faces; // drawn: none when hidden, both when in front; -1 edge on
    };
    const view_case cases[] = {
        // auto: along z, in which the selection is flat, from the side it faces
        {"auto", "seen along z (from -z)<", "-4.00 0.00 0.00 2.00", true, 2},
        {"front", "seen from the front<", "0.00 0.00 4.00 2.00", false, 0},
        {"back", "seen from the back<", "-4.00 0.00 0.00 2.00", true, 2},
        {"left", "seen from the left<", "0.00 0.00 1.00 2.00", false, -1},
        {"right", "seen from the right<", "-1.00 0.00 0.00 2.00", false, -1},
        {"top", "seen from the top<", "0.00 -1.00 4.00 0.00", false, -1},
        {"bottom", "seen from the bottom<", "0.00 0.00 4.00 1.00", false, -1},
    };
    tool_support::scratch dir;
    std::string in = dir.write("box.obj", box_obj), svg = dir.path("box.svg");
    for (const view_case &c : cases)
    {
        tool_support::run r =
            tool_support::minihost({in, "-s", "faces:11-12", "--svg", svg, "--view", c.view, "--zoom", "all"});
        ASSERT_EQ(r.code, 0) << c.view << "\n" << r.err;
        std::string text = read_file(svg);
        EXPECT_THAT(text, HasSubstr(c.seen)) << c.view;
        for (const char *name : {"before", "after"})
        {
            std::string panel = panel_of(text, name);
            EXPECT_THAT(panel, HasSubstr("data-window=\"" + std::string(c.window) + "\"")) << c.view << " " << name;

            // the last face painted over a point inside the box is the one
            // nearest the eye: the green side from the back only; what the
            // near side hides is left out
            std::vector<painted_face> faces = faces_of(panel);
            auto green = [](const painted_face &f) { return f.g > f.r + 5; };
            if (c.green_faces >= 0)
            {
                EXPECT_EQ(std::count_if(faces.begin(), faces.end(), green), c.green_faces) << c.view << " " << name;
            }
            auto top = std::find_if(faces.rbegin(), faces.rend(),
                                    [](const painted_face &f) { return inside(f.outline, 300, 260); });
            ASSERT_NE(top, faces.rend()) << c.view << " " << name;
            EXPECT_EQ(green(*top), c.green_in_front) << c.view << " " << name;
        }
        EXPECT_EQ(rendered_size(svg, dir.path("box.png")), picture_size) << c.view;
    }
}

// A polygon of 17 corners in front, shaped as a U, and two triangles behind
// it, one seen through the notch and one covered:
//
//   (0,10) +--+   +--+ (10,10)
//          |  | ^ |  |      ^ the triangle seen through the notch
//          |  +---+  |
//          | ^       |      ^ the one covered
//   (0,0)  +-+-+-...-+ (10,0), a corner at each whole x
//
// What a large polygon hides is what its outline holds, not its fan of
// triangles from the first corner, which would cover the notch.
TEST(report, picture_a_large_polygon_hides_what_its_outline_holds)
{
    std::string obj;
    for (int x = 0; x <= 10; ++x)
        obj += "v " + std::to_string(x) + " 0 0\n";
    obj += "v 10 10 0\nv 6 10 0\nv 6 3 0\nv 4 3 0\nv 4 10 0\nv 0 10 0\n"
           "v 4.5 5 -1\nv 5.5 5 -1\nv 5 8 -1\nv 1 1 -1\nv 3 1 -1\nv 2 3 -1\n"
           "f 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\nf 18 19 20\nf 21 22 23\n";
    tool_support::scratch dir;
    std::string in = dir.write("notch.obj", obj), svg = dir.path("notch.svg");
    tool_support::run r = tool_support::minihost({in, "--svg", svg, "--view", "front", "--zoom", "all"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<painted_face> faces = faces_of(panel_of(read_file(svg), "before"));
    // farthest first: the notch's triangle, x from 4.5 to 5.5 of 10 (the
    // panel's middle), then the polygon
    ASSERT_EQ(faces.size(), 2u);
    ASSERT_EQ(faces[0].outline.size(), 3u);
    double middle = (faces[0].outline[0].first + faces[0].outline[1].first + faces[0].outline[2].first) / 3;
    EXPECT_NEAR(middle, 280, 20);
    EXPECT_EQ(faces[1].outline.size(), 17u);
}

// Faces seen from behind are washed out, the reasons' hues kept: the grid's
// spun pairs are paler from the back than from the front, which they face.
TEST(report, picture_washes_out_the_faces_seen_from_behind)
{
    tool_support::scratch dir;
    std::string svg = dir.path("grid.svg");
    int darkest[2] = {};
    for (int k = 0; k < 2; ++k)
    {
        tool_support::run r =
            tool_support::minihost({example("grid.obj"), "--svg", svg, "--view", k ? "front" : "back"});
        ASSERT_EQ(r.code, 0) << r.err;
        for (const painted_face &f : faces_of(panel_of(read_file(svg), "before")))
            if (f.g - f.r > 5)
                darkest[k] = std::max(darkest[k], 255 - f.r);
    }
    EXPECT_GT(darkest[1], 2 * darkest[0]);
}

// one pair of a flat 8 x 8 grid makes a duplicate edge with a flap standing
// on its new diagonal: the picture frames it and numbers it as the JSON does
TEST(report, picture_frames_and_numbers_the_problem_pairs)
{
    tool_support::scratch dir;
    // the square at column 5, row 5 (faces 91 and 92) spins to the edge
    // from point 52 (6, 5) to point 60 (5, 6), which the flap has
    std::string in = dir.write("flap.obj", tool_support::grid_obj(8, 8) + "v 5.5 5.5 1\nf 52 60 82\n");
    tool_support::run r = tool_support::minihost({in, "-s", "faces:1-128", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    json report = json::parse(r.out);
    ASSERT_EQ(report["reasons"]["duplicate_edge"]["input"], json::parse("[[91,92]]"));
    int number = 0;
    for (const json &pair : report["spun"]["pairs"])
        if (pair["input"] == json::parse("[91,92]"))
            number = pair["number"];
    ASSERT_GT(number, 1);

    auto width = [](const std::string &panel)
    {
        std::smatch m;
        std::regex window(R"re(data-window="(\S+) \S+ (\S+) \S+")re");
        return std::regex_search(panel, m, window) ? std::stod(m[2]) - std::stod(m[1]) : 0.0;
    };
    std::string svg = dir.path("flap.svg");
    r = tool_support::minihost({in, "-s", "faces:1-128", "--svg", svg, "--zoom", "all"});
    ASSERT_EQ(r.code, 0) << r.err;
    double whole = width(panel_of(read_file(svg), "before"));
    EXPECT_GE(whole, 8);

    r = tool_support::minihost({in, "-s", "faces:1-128", "--svg", svg});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string text = read_file(svg);
    EXPECT_THAT(text, HasSubstr("129 faces, seen along z; "));
    EXPECT_THAT(text, HasSubstr("of them drawn, around the problem pairs<"));
    for (const char *name : {"before", "after"})
    {
        std::string panel = panel_of(text, name);
        EXPECT_GT(width(panel), 0) << name;
        EXPECT_LT(width(panel), whole / 2) << name;
        // the one problem pair, numbered within the panel
        std::regex label(R"re(<text class="l" x="([0-9.]+)" y="([0-9.]+)">#([0-9]+)</text>)re");
        std::vector<std::smatch> found(std::sregex_iterator(panel.begin(), panel.end(), label), std::sregex_iterator());
        ASSERT_EQ(found.size(), 1u) << name;
        EXPECT_EQ(std::stoi(found[0][3]), number) << name;
        for (int k : {1, 2})
        {
            EXPECT_GT(std::stod(found[0][k]), 0) << name;
            EXPECT_LT(std::stod(found[0][k]), 560) << name;
        }
    }
    EXPECT_EQ(rendered_size(svg, dir.path("flap.png")), picture_size);
}

// A flat grid of cols x rows squares with a flap standing on the new
// diagonal of each square in its last `flapped` columns: every one of those
// pairs makes a duplicate edge, a crowd of problem pairs at the right edge.
std::string flapped_grid(int cols, int rows, int flapped)
{
    std::string text = tool_support::grid_obj(cols, rows);
    auto at = [&](int c, int r) { return std::to_string(r * (cols + 1) + c + 1); };
    int points = (cols + 1) * (rows + 1);
    for (int r = 0; r < rows; ++r)
        for (int c = cols - flapped; c < cols; ++c)
        {
            text += "v " + std::to_string(c) + ".5 " + std::to_string(r) + ".5 1\n";
            text += "f " + at(c + 1, r) + " " + at(c, r + 1) + " " + std::to_string(++points) + "\n";
        }
    return text;
}

// The pair numbers of a crowd at the panel's edge: each one's box, as a
// 12 px bold digit is drawn (0.7 of the size wide, 0.8 above the baseline,
// 0.25 below), lies inside its panel and meets no other.
TEST(report, picture_numbers_stay_in_their_panel_and_apart)
{
    struct crowd_case
    {
        int cols, rows, flapped;
        const char *zoom;
        size_t at_least; // numbers in each panel
    };
    const crowd_case cases[] = {
        {40, 25, 2, "all", 30},      // 50 pairs, all numbered, 13 px apart
        {40, 25, 2, "problems", 30}, // the same, framed
        {30, 30, 3, "all", 20},      // 90 pairs: numbered spread apart
    };
    tool_support::scratch dir;
    std::regex label(R"re(<text class="l(?: b)?" x="(-?[0-9.]+)" y="(-?[0-9.]+)">(#[0-9]+)</text>)re");
    for (const crowd_case &c : cases)
    {
        std::string said = std::to_string(c.cols) + " x " + std::to_string(c.rows) + ", " + c.zoom;
        std::string in = dir.write("crowd.obj", flapped_grid(c.cols, c.rows, c.flapped)), svg = dir.path("crowd.svg");
        tool_support::run r = tool_support::minihost(
            {in, "-s", "faces:1-" + std::to_string(2 * c.cols * c.rows), "--svg", svg, "--zoom", c.zoom});
        ASSERT_EQ(r.code, 0) << said << "\n" << r.err;
        ASSERT_THAT(r.out, HasSubstr("duplicate  " + std::to_string(c.rows * c.flapped) + " pairs")) << said;
        std::string text = read_file(svg);
        for (const char *name : {"before", "after"})
        {
            struct number_box
            {
                double x0, y0, x1, y1;
                std::string text;
            };
            std::vector<number_box> boxes;
            std::string panel = panel_of(text, name);
            for (std::sregex_iterator it(panel.begin(), panel.end(), label), end; it != end; ++it)
            {
                double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
                std::string number = (*it)[3];
                boxes.push_back({x, y - 0.8 * 12, x + 0.7 * 12 * double(number.size()), y + 0.25 * 12, number});
            }
            EXPECT_GE(boxes.size(), c.at_least) << said << " " << name;
            for (size_t k = 0; k < boxes.size(); ++k)
            {
                const number_box &a = boxes[k];
                EXPECT_TRUE(a.x0 >= 0 && a.y0 >= 0 && a.x1 <= 560 && a.y1 <= 560)
                    << said << " " << name << ": " << a.text << " leaves the panel at " << a.x0 << " " << a.y0;
                for (size_t j = 0; j < k; ++j)
                {
                    const number_box &b = boxes[j];
                    EXPECT_FALSE(a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1)
                        << said << " " << name << ": " << a.text << " over " << b.text;
                }
            }
        }
        EXPECT_EQ(rendered_size(svg, dir.path("crowd.png")), picture_size) << said;
    }
}

// a point that is not a number (the reader takes "nan") has no place in
// the picture: its faces are left out, the others drawn; nor does a point
// far off break it
TEST(report, picture_leaves_out_the_faces_of_points_not_numbers)
{
    tool_support::scratch dir;
    std::string in = dir.write("nan.obj", "v nan 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 inf\nf 1 2 3\nf 1 3 4\nf 2 5 3\n"
                                          "v 3 0 0\nv 3 1 0\nf 2 6 7\nf 2 7 3\n");
    std::string svg = dir.path("nan.svg");
    for (const char *zoom : {"problems", "all"})
    {
        tool_support::run r = tool_support::minihost({in, "--svg", svg, "--zoom", zoom});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(faces_of(panel_of(read_file(svg), "before")).size(), 2u) << zoom;
        EXPECT_EQ(rendered_size(svg, dir.path("nan.png")), picture_size) << zoom;
    }

    // points as far apart as a double goes: drawn, however small
    in = dir.write("far.obj",
                   "v -1.7e308 0 0\nv 1.7e308 0 0\nv 0 1.7e308 1e308\nv 0 -1.7e308 -1e308\nf 1 2 3\nf 1 4 2\n");
    for (const char *view : {"auto", "top"})
    {
        tool_support::run r = tool_support::minihost({in, "--svg", svg, "--view", view});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(rendered_size(svg, dir.path("far.png")), picture_size) << view;
    }
}

TEST(report, picture_options_take_their_names_only)
{
    for (const std::vector<std::string> &bad : {std::vector<std::string>{"--view", "sideways"},
                                                {"--view", "FRONT"},
                                                {"--view", "1"},
                                                {"--zoom", "everything"},
                                                {"--zoom", ""}})
    {
        tool_support::scratch dir;
        std::vector<std::string> args{example("grid.obj"), "--svg", dir.path("out.svg")};
        args.insert(args.end(), bad.begin(), bad.end());
        tool_support::run r = tool_support::minihost(args);
        EXPECT_EQ(r.code, 2) << bad[1];
        EXPECT_THAT(r.err, HasSubstr(bad[0] + ": " + bad[1] + " not in {")) << bad[1];
        EXPECT_TRUE(dir.files().empty()) << bad[1];
    }
}

// a pair's reasons that damage the mesh, against those that only say what moved
TEST(report, is_problem_for_each_reason_that_damages_the_mesh)
{
    const std::pair<bool tool::spun_pair::*, bool> cases[] = {
        {&tool::spun_pair::duplicate_edge, true},   {&tool::spun_pair::non_convex, true},
        {&tool::spun_pair::opposite_winding, true}, {&tool::spun_pair::degenerate, true},
        {&tool::spun_pair::opened_edge, true},      {&tool::spun_pair::mixed_surfaces, false},
        {&tool::spun_pair::seams, false},
    };
    EXPECT_FALSE(tool::is_problem(tool::spun_pair{}));
    for (const auto &[flag, problem] : cases)
    {
        tool::spun_pair p;
        p.*flag = true;
        EXPECT_EQ(tool::is_problem(p), problem);
    }
}

} // namespace
