// STL, ASCII and binary: the tool pairs the facets it welds, rewrites only
// the spun facets' records (normals recomputed, attribute bytes kept), and
// refuses a bad file by name and line. The written files are read back by
// assimp and judged by the tests' oracle.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "kit/oracle.h"
#include "kit/plugin_file.h"
#include "minihost/minihost.h"
#include "tool/formats/stl/stl.h"
#include "tool/formats/weld.h"
#include "tool_support.h"

namespace
{

using tool_support::minihost;
using tool_support::read_file;
using tool_support::scratch;

using position = std::array<float, 3>;
using triangle = std::array<position, 3>;

// a 2 x 2 grid of squares, each split along its rising diagonal; the files
// give each facet a normal of 0, as some exporters do, so that a normal left
// unchanged shows
std::vector<triangle> grid_facets()
{
    // Squares are laid out row by row, each giving two facets in turn, so facets 2k+1 and 2k+2
    // (counting from 1) share the diagonal of square k. Eight facets hold 24 corners at 9 distinct
    // positions.
    std::vector<triangle> facets;
    for (float row = 0; row < 2; ++row)
        for (float col = 0; col < 2; ++col)
        {
            // The corners go counter-clockwise from the lower left seen from +z. For the first
            // square, (b−a)×(c−a) = (1,0,0)×(1,1,0) = (0,0,1), so both facets of each square face
            // +z.
            position a{col, row, 0}, b{col + 1, row, 0}, c{col + 1, row + 1, 0}, d{col, row + 1, 0};
            facets.push_back({a, b, c});
            facets.push_back({a, c, d});
        }
    return facets;
}

std::string number(float v)
{
    char text[32];
    // "%e" writes six decimals in exponent form, so 1 becomes "1.000000e+00". The bad-file test
    // searches for exactly that text.
    std::snprintf(text, sizeof text, "%e", double(v));
    return text;
}

std::string ascii_stl(const std::vector<triangle> &facets)
{
    std::string text = "solid grid\n";
    for (const triangle &t : facets)
    {
        // The fixed indentation and the all-zero normal line give every facet exactly seven lines.
        // The line-by-line check below depends on that count.
        text += "  facet normal 0.000000e+00 0.000000e+00 0.000000e+00\n    outer loop\n";
        for (const position &p : t)
            text += "      vertex " + number(p[0]) + " " + number(p[1]) + " " + number(p[2]) + "\n";
        text += "    endloop\n  endfacet\n";
    }
    return text + "endsolid grid\n";
}

// Writes least significant byte first, whatever the host's byte order. For example, 0x01020304
// appends the bytes 04 03 02 01.
void put_u32(std::string &bytes, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes += char((v >> (8 * i)) & 0xff);
}

// each facet's attribute bytes are its number and 0xA5, so that a moved or
// lost one shows
std::string binary_stl(const std::vector<triangle> &facets)
{
    // The header begins with "solid", as an ASCII file does, so the file's kind is not given away
    // by its first word. The header is padded to 80 bytes, and the count brings the total to 84.
    // Each record then takes 50 bytes: 12 of normal, 36 of corners and 2 of attributes.
    std::string bytes = "solid-looking header of a binary file";
    bytes.resize(80, ' ');
    put_u32(bytes, uint32_t(facets.size()));
    for (size_t f = 0; f < facets.size(); ++f)
    {
        for (float v : {0.0f, 0.0f, 0.0f})
            put_u32(bytes, std::bit_cast<uint32_t>(v));
        for (const position &p : facets[f])
            for (float v : p)
                put_u32(bytes, std::bit_cast<uint32_t>(v));
        // f counts from 0, so the eight facets carry 0 to 7 as their first attribute byte.
        bytes += char(f);
        bytes += char(0xA5);
    }
    return bytes;
}

// a triangle turned to start at its least corner, so that equal ones compare equal
triangle turned(triangle t)
{
    // Rotating, unlike sorting, keeps the winding. min_element compares positions
    // lexicographically through std::array's operator<. For example, {(1,0,0),(0,0,0),(1,1,0)}
    // becomes {(0,0,0),(1,1,0),(1,0,0)}.
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    return t;
}

// A multiset, so a triangle present twice must also be present twice in the other mesh.
std::multiset<triangle> triangles_of(const minihost::mesh &m)
{
    std::multiset<triangle> all;
    m.each_polygon(
        [&](const minihost::polygon &p)
        {
            triangle t;
            // Only the first three corners are taken, since an STL facet is a triangle.
            for (size_t k = 0; k < 3 && k < p.points().size(); ++k)
            {
                const minihost::vec3 *v = m.point(p.points()[k]);
                t[k] = {float(v->x), float(v->y), float(v->z)};
            }
            all.insert(turned(t));
        });
    return all;
}

std::multiset<triangle> assimp_triangles(const std::string &path)
{
    Assimp::Importer importer;
    // A flags value of 0 asks for no post-processing, so assimp's faces and vertices are compared
    // as read. When the read fails, the empty set returned here makes near fail unless the wanted
    // set is empty too.
    const aiScene *scene = importer.ReadFile(path, 0);
    std::multiset<triangle> all;
    if (!scene)
        return all;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
    {
        const aiMesh *mesh = scene->mMeshes[m];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
        {
            triangle t;
            for (unsigned k = 0; k < 3 && k < mesh->mFaces[f].mNumIndices; ++k)
            {
                const aiVector3D &v = mesh->mVertices[mesh->mFaces[f].mIndices[k]];
                t[k] = {v.x, v.y, v.z};
            }
            all.insert(turned(t));
        }
    }
    return all;
}

// assimp reads ASCII numbers by a float parser of its own, which may round
// the last bit otherwise
bool near(const std::multiset<triangle> &a, const std::multiset<triangle> &b)
{
    // Multisets iterate in sorted order, so sets of equal size are matched element by element. The
    // tolerance is relative with a floor of 1: a coordinate of 300 may differ by 0.003, and one of
    // 0.5 by 1e-5.
    if (a.size() != b.size())
        return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        for (size_t k = 0; k < 3; ++k)
            for (size_t i = 0; i < 3; ++i)
                if (std::fabs((*x)[k][i] - (*y)[k][i]) > 1e-5f * std::max(1.0f, std::fabs((*y)[k][i])))
                    return false;
    return true;
}

// The host runs the plug-in on the welded input and the oracle judges it;
// the written file, read by our reader and by assimp, must hold its triangles.
std::vector<std::string> judge_stl(const std::string &input, const std::string &output)
{
    // The host's run is rebuilt independently from the input: it is parsed, its points are welded
    // and every polygon is marked selected before the command runs.
    tool::mesh_file file = tool::parse_stl(read_file(input), input);
    tool::weld_points(file);
    file.model.each_polygon([&](const minihost::polygon &p) { file.model.find(p.id)->flags |= POLYFLAG_SELECTED; });
    minihost::host host(file.model);
    int32_t result = host.run(testing_support::loaded_command());
    std::vector<std::string> problems = testing_support::oracle_loaded(file.model, host, result);
    std::multiset<triangle> want = triangles_of(host.current());
    // Our own reader must agree exactly, while assimp's reading is compared through near.
    if (triangles_of(tool::parse_stl(read_file(output), output).model) != want)
        problems.push_back(output + ": our reader finds other triangles than the host's run made");
    if (!near(assimp_triangles(output), want))
        problems.push_back(output + ": assimp finds other triangles than the host's run made");
    return problems;
}

// Collects the input face numbers of every spun pair. They are sorted so that binary_search can be
// used on them later.
std::vector<uint32_t> spun_faces(const nlohmann::json &summary)
{
    std::vector<uint32_t> faces;
    for (const auto &pair : summary["spun"]["pairs"])
        for (uint32_t f : pair["input"])
            faces.push_back(f);
    std::sort(faces.begin(), faces.end());
    return faces;
}

// The inverse of put_u32: byte at+3 is shifted in first, so byte at ends as the least significant.
float float_at(const std::string &bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(bytes[at + size_t(i)]);
    return std::bit_cast<float>(v);
}

// a unit normal that faces as the triangle's corners turn
void expect_normal_of(const std::array<float, 3> &n, const triangle &t, const std::string &what)
{
    // u and v are the edges from the first corner. Their cross product points to the side from
    // which the corners turn counter-clockwise.
    float ux = t[1][0] - t[0][0], uy = t[1][1] - t[0][1], uz = t[1][2] - t[0][2];
    float vx = t[2][0] - t[0][0], vy = t[2][1] - t[0][1], vz = t[2][2] - t[0][2];
    std::array<float, 3> cross{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
    // A positive dot product means the stored normal lies on the same side as the cross product.
    // Its length must be 1 within 1e-6.
    EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1.0, 1e-6) << what;
    EXPECT_GT(n[0] * cross[0] + n[1] * cross[1] + n[2] * cross[2], 0) << what;
}

TEST(stl, spins_the_grid_and_rewrites_only_the_spun_facets)
{
    scratch dir;
    for (bool binary : {false, true})
    {
        std::string name = binary ? "binary.stl" : "ascii.stl";
        std::string before = binary ? binary_stl(grid_facets()) : ascii_stl(grid_facets());
        std::string in = dir.write(name, before), out = dir.path("out-" + name);
        tool_support::run run = minihost({in, "--json", "-o", out});
        ASSERT_EQ(run.code, 0) << name << ": " << run.err;
        nlohmann::json summary = nlohmann::json::parse(run.out);
        // The 3 × 3 lattice of the 2 × 2 grid gives 9 points once the 24 facet corners are welded.
        // Four spun pairs give 8 faces.
        EXPECT_EQ(summary["input"]["points"], 9) << name;
        EXPECT_EQ(summary["spun"]["count"], 4) << name;
        // a vertex of STL is its position alone: welding makes no seam
        EXPECT_EQ(summary["reasons"]["seams"]["count"], 0) << name;
        std::vector<uint32_t> spun = spun_faces(summary);
        EXPECT_EQ(spun.size(), 8u) << name;
        for (const std::string &problem : judge_stl(in, out))
            ADD_FAILURE() << name << ": " << problem;
        if (!binary)
        {
            // a solid's name selects its facets, as an OBJ `o` name does
            tool_support::run named = minihost({in, "--json", "--select", "group:grid"});
            EXPECT_EQ(nlohmann::json::parse(named.out)["selected"]["faces"], 8) << named.err;
        }

        std::string after = read_file(out);
        tool::mesh_file written = tool::parse_stl(after, out);
        auto corners_of = [&](size_t f)
        {
            triangle t;
            for (uint32_t k = 0; k < 3; ++k)
            {
                // This relies on parse_stl, without weld_points, numbering facet f's corners 3f+1
                // to 3f+3 in file order.
                const minihost::vec3 *v = written.model.point(uint32_t(3 * f + k + 1));
                t[k] = {float(v->x), float(v->y), float(v->z)};
            }
            return t;
        };
        if (binary)
        {
            // The output must keep the input's size and its first 84 bytes, the header and the
            // count.
            ASSERT_EQ(after.size(), before.size());
            EXPECT_EQ(after.substr(0, 84), before.substr(0, 84));
            for (size_t f = 0; f < 8; ++f)
            {
                // For example, facet f = 3 starts at 84 + 150 = 234, and its attribute bytes are
                // at 282 and 283. These bytes must stay for every facet.
                size_t at = 84 + 50 * f;
                std::string what = name + " facet " + std::to_string(f + 1);
                EXPECT_EQ(after.substr(at + 48, 2), before.substr(at + 48, 2)) << what;
                // An unspun facet's whole 50-byte record must be unchanged. A spun facet's first
                // 12 bytes must hold a unit normal that agrees with its new corners.
                if (!std::binary_search(spun.begin(), spun.end(), uint32_t(f + 1)))
                    EXPECT_EQ(after.substr(at, 50), before.substr(at, 50)) << what;
                else
                    expect_normal_of({float_at(after, at), float_at(after, at + 4), float_at(after, at + 8)},
                                     corners_of(f), what);
            }
            // Skips the ASCII line check, which cannot apply to a binary file.
            continue;
        }
        // seven lines a facet after the `solid` line: the facet's normal is
        // line 1, its vertices lines 3 to 5
        std::vector<std::string> old_lines = tool_support::lines_of(before), new_lines = tool_support::lines_of(after);
        ASSERT_EQ(new_lines.size(), old_lines.size());
        for (size_t l = 0; l < old_lines.size(); ++l)
        {
            size_t f = (l - 1) / 7, in_facet = (l - 1) % 7;
            bool rewritten = l >= 1 && f < 8 && std::binary_search(spun.begin(), spun.end(), uint32_t(f + 1)) &&
                             (in_facet == 0 || (in_facet >= 2 && in_facet <= 4));
            if (!rewritten)
            {
                EXPECT_EQ(new_lines[l], old_lines[l]) << name << " line " << l + 1;
                continue;
            }
            // the indentation and the keywords stay
            std::string keyword = in_facet == 0 ? "  facet normal " : "      vertex ";
            EXPECT_EQ(new_lines[l].substr(0, keyword.size()), keyword) << name << " line " << l + 1;
            if (in_facet == 0)
            {
                std::array<float, 3> n;
                // The leading space in the format skips the line's indentation.
                ASSERT_EQ(std::sscanf(new_lines[l].c_str(), " facet normal %f %f %f", &n[0], &n[1], &n[2]), 3);
                expect_normal_of(n, corners_of(f), name + " facet " + std::to_string(f + 1));
            }
        }
    }
}

TEST(stl, refuses_a_bad_file_by_name_and_place_and_writes_nothing)
{
    struct bad_case
    {
        const char *file;
        std::string bytes;
        const char *message;
    };
    std::string ascii = ascii_stl(grid_facets());
    std::string vertex = "vertex 1.000000e+00 0.000000e+00";
    std::string no_number = ascii, four = ascii, two = ascii;
    no_number.replace(no_number.find(vertex), vertex.size(), "vertex 1.0e+00 zero");
    std::string fourth = "      vertex 0 0 1\n";
    four.insert(four.find("    endloop"), fourth);
    two.erase(two.find("      vertex"), ascii.find('\n', ascii.find("      vertex")) + 1 - ascii.find("      vertex"));
    // 8 facets take 84 + 8 × 50 = 484 bytes, so 300 bytes are too few and 486 too many.
    const bad_case cases[] = {
        {"cut.stl", binary_stl(grid_facets()).substr(0, 300),
         "cut.stl: the header says 8 triangles, which take 484 bytes, but the file has 300"},
        {"long.stl", binary_stl(grid_facets()) + "xy",
         "long.stl: the header says 8 triangles, which take 484 bytes, but the file has 486"},
        {"short.stl", std::string(40, '\0'), "short.stl: 40 bytes: too short for a binary STL"},
        {"word.stl", no_number, "word.stl:5: `zero` is not a number"},
        {"four.stl", four, "four.stl:7: a fourth vertex: an STL facet is a triangle"},
        {"two.stl", two, "two.stl:6: a facet of 2 vertices: an STL facet is a triangle"},
        {"loop.stl", "solid x\n facet normal 0 0 1\n  outer lop\n",
         "loop.stl:3: expected `outer loop`, found `outer lop`"},
        {"open.stl", "solid x\n facet normal 0 0 1\n", "open.stl:2: the file ends inside a facet"},
        {"empty.stl", "solid x\nendsolid x\n", "empty.stl: no facets: the mesh is empty"},
    };
    scratch dir;
    for (const bad_case &c : cases)
    {
        std::string in = dir.write(c.file, c.bytes);
        tool_support::run run = minihost({in, "-o", dir.path("out.stl")});
        // Every refusal must end with code 2, name the file and place, and leave no output file.
        EXPECT_EQ(run.code, 2) << c.file << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.file << ": " << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path("out.stl"))) << c.file;
    }
}

// The STL models of assimp-testmodels: each is read, spun and written, and
// the written file holds the host's triangles.
TEST(stl, spins_the_real_models_of_the_test_models_package)
{
    // The directory is fixed, so the test fails, rather than passing, when the package is not
    // installed.
    const std::filesystem::path folder = "/usr/share/assimp/models/STL";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder
                                                       << " is missing: the package assimp-testmodels is in "
                                                          "the test suite's package list";
    scratch dir;
    int spun = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
    {
        std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".stl" && extension != ".STL"))
            continue;
        std::string in = entry.path().string(), out = dir.path("out.stl");
        tool_support::run run = minihost({in, "--json", "-o", out});
        // a lone facet has nothing to spin
        ASSERT_TRUE(run.code == 0 || run.code == 7) << in << ": " << run.err;
        if (run.code == 7)
            continue;
        spun += nlohmann::json::parse(run.out)["spun"]["count"].get<int>();
        for (const std::string &problem : judge_stl(in, out))
            ADD_FAILURE() << in << ": " << problem;
        // Every model writes to the same output path. Removing it stops one model's file from
        // being judged as the next one's.
        std::filesystem::remove(out);
    }
    // Requires that the loop actually found and spun a substantial number of models.
    EXPECT_GT(spun, 1000);
}

} // namespace
