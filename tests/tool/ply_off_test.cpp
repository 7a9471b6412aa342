// PLY and OFF files through the real tool: each variant of a grid spins as
// the OBJ grid does, the written file differs from the input only in the
// spun faces' index lists (and the per-corner lists that move with them),
// assimp reads every input and output as our reader does, and bad files are
// refused by line or byte with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "kit/assimp_oracle.h"
#include "tool/formats/formats.h"
#include "tool_support.h"

namespace
{

using tool_support::minihost;
using tool_support::read_file;
using tool_support::scratch;

// ---- writing the fixtures

const int cols = 3, rows = 2;
// Numbers the grid's points row by row, four to a row because three cells have four corners:
// column 1 of row 2 is 2 * 4 + 1 = 9.
int point_at(int c, int r)
{
    return r * (cols + 1) + c;
}
// each point's texture coordinate, stored per face corner: a corner moved
// with its point keeps these
float u_of(int point)
{
    // Quarters and halves are exact in float and in the shortest decimal text, so compare_ply can
    // test these values with == after any encoding: point 5 gives u 1.25.
    return float(point) * 0.25f;
}
float v_of(int point)
{
    // Point 5 gives v 5 * 0.5 + 1 = 3.5.
    return float(point) * 0.5f + 1;
}

// Splits each of the six cells along the diagonal from its lower-left corner a to its upper-right
// corner d, so the cell's two triangles share the edge a–d and each has one corner the other
// lacks: cell (0, 0) gives {0, 1, 5} and {0, 5, 4}. Twelve triangles come out, cell by cell, row 0
// first.
std::vector<std::array<int, 3>> grid_triangles()
{
    std::vector<std::array<int, 3>> triangles;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
        {
            int a = point_at(c, r), b = point_at(c + 1, r), d = point_at(c + 1, r + 1), e = point_at(c, r + 1);
            triangles.push_back({a, b, d});
            triangles.push_back({a, d, e});
        }
    return triangles;
}

// One row of ply_variants, filled by position; fields left out describe a bare file with only x,
// y, z and the index list.
struct ply_variant
{
    const char *name;
    const char *format; // ascii, binary_little_endian, binary_big_endian
    const char *coordinate_type, *count_type, *index_type;
    const char *index_name = "vertex_indices";
    bool vertex_extras = false; // a colour before x and a double after z
    bool face_extras = false;   // an int before the index list and a uchar after it
    bool texcoords = false;     // a per-corner list of two floats a corner
    int edges = 0;              // an element of edges: 1 before the faces, 2 after them
};

// Byte width of a PLY scalar type in a binary record; float, int, uint and any other name fall to
// 4.
size_t size_of(std::string_view type)
{
    if (type == "char" || type == "uchar")
        return 1;
    if (type == "short" || type == "ushort")
        return 2;
    if (type == "double")
        return 8;
    return 4;
}

// A PLY grid and, for each face, which of its values may change in a spin:
// byte ranges of a binary file, words of an ASCII line.
struct ply_fixture
{
    // The whole file, header and records, as written.
    std::string bytes;
    std::vector<size_t> record_begin;                  // of each face: its byte, or its line (from 0) in an ASCII file
    std::vector<std::pair<size_t, size_t>> free_slots; // of one face record: [first, end) bytes or words
    size_t texcoord_slot = 0;                          // where the texture coordinates begin, 0 for none
};

class ply_maker
{
  public:
    // ascii selects text records, one per line with values split by single spaces; otherwise
    // values are packed with no separators.
    explicit ply_maker(const ply_variant &v) : variant(v), ascii(std::string_view(v.format) == "ascii") {}

    // Writes the header from the variant, then the vertex records, the edges when they come first,
    // the face records and the edges when they come last, in the order the header declares the
    // elements. Vertex p sits at x = p % 4, y = p / 4, z = 0, so point 5 is at (1, 1, 0), matching
    // point_at.
    ply_fixture make()
    {
        std::vector<std::array<int, 3>> triangles = grid_triangles();
        int points = (cols + 1) * (rows + 1);
        std::string header = "ply\nformat " + std::string(variant.format) + " 1.0\ncomment a grid\nobj_info by hand\n";
        header += "element vertex " + std::to_string(points) + "\n";
        if (variant.vertex_extras)
            header += "property uchar red\n";
        for (const char *axis : {"x", "y", "z"})
            header += "property " + std::string(variant.coordinate_type) + " " + axis + "\n";
        if (variant.vertex_extras)
            header += "property double weight\n";
        std::string edges_header = "element edge 2\nproperty int vertex1\nproperty int vertex2\n";
        if (variant.edges == 1)
            header += edges_header;
        header += "element face " + std::to_string(triangles.size()) + "\n";
        if (variant.face_extras)
            header += "property int flags\n";
        header += "property list " + std::string(variant.count_type) + " " + variant.index_type + " " +
                  variant.index_name + "\n";
        if (variant.texcoords)
            header += "property list uchar float texcoord\n";
        if (variant.face_extras)
            header += "property uchar kind\n";
        if (variant.edges == 2)
            header += edges_header;
        header += "end_header\n";
        fixture.bytes = header;

        for (int p = 0; p < points; ++p)
        {
            begin_record();
            if (variant.vertex_extras)
                put("uchar", 200 - p);
            put(variant.coordinate_type, p % (cols + 1));
            put(variant.coordinate_type, p / (cols + 1));
            put(variant.coordinate_type, 0);
            if (variant.vertex_extras)
                put("double", p * 0.125);
            end_record();
        }
        if (variant.edges == 1)
            put_edges();
        for (size_t f = 0; f < triangles.size(); ++f)
        {
            // Taken before begin_record: in ASCII the record's line counted from the first line
            // after the header, in binary the absolute offset of its first byte.
            fixture.record_begin.push_back(ascii ? line : fixture.bytes.size());
            begin_record();
            if (variant.face_extras)
                put("int", double(f * 1000 + 7));
            // Every face has three corners, so all face records share one layout and the slots
            // taken from face 0 hold for every face.
            put(variant.count_type, 3);
            size_t first = slot();
            for (int point : triangles[f])
                put(variant.index_type, point);
            // The index list's span becomes free_slots[0]; only face 0's call stores anything.
            take_slot(first);
            if (variant.texcoords)
            {
                // Six floats, u and v for each corner, in the corner order of the index list.
                put("uchar", 6);
                first = slot();
                // Rewritten with the same offset for every face.
                fixture.texcoord_slot = first;
                for (int point : triangles[f])
                {
                    put("float", u_of(point));
                    put("float", v_of(point));
                }
                take_slot(first);
            }
            if (variant.face_extras)
                put("uchar", double(f % 200));
            end_record();
        }
        if (variant.edges == 2)
            put_edges();
        return fixture;
    }

  private:
    // Two edges, 0–1 and 1–2, written with int fields as edges_header declares them.
    void put_edges()
    {
        for (int e = 0; e < 2; ++e)
        {
            begin_record();
            put("int", e);
            put("int", e + 1);
            end_record();
        }
    }
    // Marks where a record starts so slot() can give offsets within it; words also decides whether
    // a space goes before the next ASCII value.
    void begin_record()
    {
        record_start = fixture.bytes.size();
        words = 0;
    }
    // Binary records have no terminator; only ASCII ends a record with a newline and advances the
    // line count that record_begin uses.
    void end_record()
    {
        if (ascii)
        {
            fixture.bytes += "\n";
            ++line;
        }
    }
    // where the next value goes in its record
    size_t slot() const { return ascii ? words : fixture.bytes.size() - record_start; }
    // Records [first, current position) once per kind: the first call stores the index list and,
    // with texcoords, the second stores the texture list. In little_extras an int flags and an int
    // count put the indices at bytes [8, 20), the uchar count at 20 and the floats at [21, 45).
    void take_slot(size_t first)
    {
        if (fixture.free_slots.size() < (variant.texcoords ? 2u : 1u))
            fixture.free_slots.push_back({first, slot()});
    }
    // Writes one value of the given PLY type. ASCII ignores the type and writes the shortest text
    // that reads back to the double, so 3 becomes "3" and 1.25 stays "1.25".
    void put(std::string_view type, double value)
    {
        if (ascii)
        {
            char text[32];
            char *end = std::to_chars(text, text + sizeof text, value).ptr;
            fixture.bytes += (words++ ? " " : "") + std::string(text, end);
            return;
        }
        unsigned char bytes[8];
        size_t size = size_of(type);
        if (type == "float")
        {
            float f = float(value);
            std::memcpy(bytes, &f, 4);
        }
        else if (type == "double")
            std::memcpy(bytes, &value, 8);
        else
        {
            // Going through int64_t keeps a negative value's two's complement bits, and the low
            // size bytes of the copy are the value's little-endian encoding: short 3 gives 03 00.
            auto integer = uint64_t(int64_t(value));
            std::memcpy(bytes, &integer, 8); // the host is little-endian
        }
        // Only the value's own bytes are reversed: short 3 becomes 00 03.
        if (std::string_view(variant.format) == "binary_big_endian")
            std::reverse(bytes, bytes + size);
        fixture.bytes.append(reinterpret_cast<const char *>(bytes), size);
    }

    const ply_variant &variant;
    bool ascii;
    ply_fixture fixture;
    size_t record_start = 0, words = 0, line = 0;
};

// gtest calls this to print a parameter, so failures show the variant's name.
void PrintTo(const ply_variant &variant, std::ostream *out)
{
    *out << variant.name;
}

// Covers the three encodings with 1-, 2-, 4- and 8-byte types, both index property names, uchar
// and int counts, and edges before and after the faces; each encoding's first row is the bare
// layout.
const ply_variant ply_variants[] = {
    {"ascii", "ascii", "float", "uchar", "int"},
    {"ascii_extras", "ascii", "float", "uchar", "uint", "vertex_indices", true, true, true, 1},
    {"ascii_int_counts", "ascii", "double", "int", "uint", "vertex_index", false, false, true, 2},
    {"little", "binary_little_endian", "float", "uchar", "int"},
    {"little_extras", "binary_little_endian", "double", "int", "uint", "vertex_indices", true, true, true, 2},
    {"little_short", "binary_little_endian", "short", "uchar", "short", "vertex_index", false, true, false, 1},
    {"big", "binary_big_endian", "float", "uchar", "int"},
    {"big_extras", "binary_big_endian", "float", "uchar", "short", "vertex_indices", true, true, true, 1},
    {"big_int_counts", "binary_big_endian", "int", "int", "ushort", "vertex_indices", false, false, true, 2},
};

// Splits on single spaces, skipping runs of them; a line of only spaces gives no words, and "3  0
// 1 5" gives four.
std::vector<std::string> words_of(const std::string &line)
{
    std::vector<std::string> words;
    size_t at = 0;
    while ((at = line.find_first_not_of(' ', at)) != std::string::npos)
    {
        size_t end = std::min(line.find(' ', at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// a value of a binary file
double value_at(const std::string &bytes, size_t at, std::string_view type, bool big)
{
    // The zeroed tail matters for integers, which copy size bytes into an int64_t and rely on the
    // upper bytes being zero. Requires at + size to lie within bytes.
    unsigned char raw[8] = {};
    size_t size = size_of(type);
    std::memcpy(raw, bytes.data() + at, size);
    // After reversal raw holds the little-endian form the host reads, as put had it before
    // reversing.
    if (big)
        std::reverse(raw, raw + size);
    if (type == "float")
    {
        float f = 0;
        std::memcpy(&f, raw, 4);
        return f;
    }
    if (type == "double")
    {
        double d = 0;
        std::memcpy(&d, raw, 8);
        return d;
    }
    int64_t v = 0;
    std::memcpy(&v, raw, size);
    // Sign-extends the signed types whose top byte has its high bit set: short FF FF reads 65535,
    // then 65535 - 65536 = -1. Unsigned types keep the zero-extended value.
    if ((type == "char" || type == "short" || type == "int") && (raw[size - 1] & 0x80))
        v -= int64_t(1) << (8 * size);
    return double(v);
}

// The bytes of the written file against the input: equal outside the free
// slots of the face records; the faces whose slots changed; and each corner's
// texture coordinates still its point's.
std::vector<std::string> compare_ply(const ply_variant &variant, const ply_fixture &fixture, const std::string &out,
                                     size_t &changed)
{
    // Collects the problems and sets changed to the number of face records whose index list
    // differs; ASCII files are compared word by word, binary files byte by byte.
    std::vector<std::string> problems;
    const std::string &in = fixture.bytes;
    bool ascii = std::string_view(variant.format) == "ascii";
    changed = 0;
    // A corner passes when its u and v equal u_of and v_of of the point its written index names,
    // so a spin must carry each texture pair along with its index.
    auto check_texcoords = [&](size_t f, const std::vector<double> &points, const std::vector<double> &uv)
    {
        for (size_t j = 0; j < 3; ++j)
            if (uv[2 * j] != u_of(int(points[j])) || uv[2 * j + 1] != v_of(int(points[j])))
                problems.push_back("face " + std::to_string(f + 1) + ": corner " + std::to_string(j) +
                                   " has the texture coordinates of another point");
    };
    if (ascii)
    {
        std::vector<std::string> a = tool_support::lines_of(in), b = tool_support::lines_of(out);
        // Lines are paired by position, so differing counts end the comparison at once.
        if (a.size() != b.size())
            return {"the output has " + std::to_string(b.size()) + " lines, the input " + std::to_string(a.size())};
        // The number of header lines, end_header included; face record n of the fixture lies at
        // line header + n.
        size_t header = size_t(std::find(a.begin(), a.end(), "end_header") - a.begin()) + 1;
        std::set<size_t> face_lines;
        for (size_t begin : fixture.record_begin)
            face_lines.insert(header + begin);
        for (size_t l = 0; l < a.size(); ++l)
        {
            if (!face_lines.contains(l))
            {
                if (a[l] != b[l])
                    problems.push_back("line " + std::to_string(l + 1) + " changed: " + b[l]);
                continue;
            }
            std::vector<std::string> wa = words_of(a[l]), wb = words_of(b[l]);
            bool differs = false;
            for (size_t w = 0; w < wa.size() && w < wb.size(); ++w)
            {
                // A word is free if it falls in either span, the index list or the texture list.
                bool free = std::any_of(fixture.free_slots.begin(), fixture.free_slots.end(),
                                        [&](auto s) { return w >= s.first && w < s.second; });
                if (wa[w] != wb[w] && !free)
                    problems.push_back("line " + std::to_string(l + 1) + ": value " + std::to_string(w) + " changed");
                // A face line adds one to changed however many of its words differ.
                differs |= wa[w] != wb[w];
            }
            if (wa.size() != wb.size())
                problems.push_back("line " + std::to_string(l + 1) + " has another number of values");
            changed += differs;
            // Texture values are read only when the word count matches, so the slot offsets still
            // point at the same values.
            if (variant.texcoords && wb.size() == wa.size())
            {
                std::vector<double> points, uv;
                for (size_t j = 0; j < 3; ++j)
                    points.push_back(std::stod(wb[fixture.free_slots[0].first + j]));
                for (size_t j = 0; j < 6; ++j)
                    uv.push_back(std::stod(wb[fixture.texcoord_slot + j]));
                check_texcoords(l - header, points, uv);
            }
        }
        return problems;
    }

    // A spin rewrites indices in place, so the binary output must have the input's exact length.
    if (in.size() != out.size())
        return {"the output has " + std::to_string(out.size()) + " bytes, the input " + std::to_string(in.size())};
    // Marks the free spans of every face record, using face 0's offsets since all face records
    // share a layout.
    std::vector<bool> free(in.size(), false);
    for (size_t begin : fixture.record_begin)
        for (auto [first, end] : fixture.free_slots)
            std::fill(free.begin() + long(begin + first), free.begin() + long(begin + end), true);
    for (size_t at = 0; at < in.size(); ++at)
        if (in[at] != out[at] && !free[at])
        {
            // Only the first changed byte outside the free spans is reported.
            problems.push_back("byte " + std::to_string(at) + " changed");
            break;
        }
    bool big = std::string_view(variant.format) == "binary_big_endian";
    size_t index_size = size_of(variant.index_type);
    for (size_t f = 0; f < fixture.record_begin.size(); ++f)
    {
        size_t begin = fixture.record_begin[f];
        const auto [first, end] = fixture.free_slots[0];
        // A face counts as changed when any byte of its index list differs; texture bytes alone do
        // not count.
        changed += in.compare(begin + first, end - first, out, begin + first, end - first) != 0;
        if (!variant.texcoords)
            continue;
        std::vector<double> points, uv;
        for (size_t j = 0; j < 3; ++j)
            points.push_back(value_at(out, begin + first + j * index_size, variant.index_type, big));
        for (size_t j = 0; j < 6; ++j)
            uv.push_back(value_at(out, begin + fixture.texcoord_slot + 4 * j, "float", big));
        check_texcoords(f, points, uv);
    }
    return problems;
}

// One problem per line, so an empty string means none and a failure shows the whole list.
std::string report(const std::vector<std::string> &problems)
{
    std::string text;
    for (const std::string &p : problems)
        text += p + "\n";
    return text;
}

// assimp's reading of the file against ours
std::vector<std::string> judged_by_assimp(const std::string &path)
{
    // Reads the file with the tool's own format detection and parser, then sets its faces beside
    // assimp's; a file assimp will not open is one problem rather than a comparison.
    std::string bytes = read_file(path);
    tool::mesh_file file = tool::parse_mesh(tool::format_of(path, bytes, path), bytes, path);
    std::string error;
    std::optional<testing_support::position_faces> oracle = testing_support::assimp_faces(path, &error);
    if (!oracle)
        return {"assimp refuses " + path + ": " + error};
    return testing_support::compare_faces(testing_support::tool_faces(file), *oracle);
}

class ply_grid : public testing::TestWithParam<ply_variant>
{
};

TEST_P(ply_grid, spins_as_the_obj_grid_and_changes_only_the_spun_index_lists)
{
    const ply_variant &variant = GetParam();
    scratch dir;
    ply_fixture fixture = ply_maker(variant).make();
    std::string input = dir.write("grid.ply", fixture.bytes), output = dir.path("out.ply");

    // The input is checked against assimp first, so a fixture that assimp reads differently fails
    // before the tool runs.
    EXPECT_EQ(report(judged_by_assimp(input)), "");
    tool_support::run run = minihost({input, "-o", output});
    ASSERT_EQ(run.code, 0) << run.err;
    // Twelve triangles in six cells give six pairs; the message's padding is matched exactly.
    EXPECT_NE(run.out.find("spun       6 pairs"), std::string::npos) << run.out;

    std::string out = read_file(output);
    size_t changed = 0;
    EXPECT_EQ(report(compare_ply(variant, fixture, out, changed)), "");
    // the six pairs' twelve faces, each with another index list
    EXPECT_EQ(changed, 12u);
    EXPECT_EQ(report(tool_support::judge_output(input, output)), "");
    EXPECT_EQ(report(judged_by_assimp(output)), "");
}

// Each variant's name becomes the test's suffix, such as little_extras.
INSTANTIATE_TEST_SUITE_P(variants, ply_grid, testing::ValuesIn(ply_variants),
                         [](const auto &test) { return std::string(test.param.name); });

// ---- OFF

struct off_variant
{
    const char *name;
    const char *head;   // what comes before the vertices
    const char *vertex; // after a vertex's coordinates
    const char *face;   // after a face's indices
};

void PrintTo(const off_variant &variant, std::ostream *out)
{
    *out << variant.name;
}

// Each head declares the grid's 12 vertices and 12 faces; normals_and_comments gives 18 as a third
// count, no_keyword drops the keyword and the third count, and the per-vertex and per-face extras
// follow each head.
const off_variant off_variants[] = {
    {"plain", "OFF\n12 12 0\n", "", ""},
    {"counts_on_the_keyword_line", "OFF 12 12 0\n", "", ""},
    {"colours", "COFF\n# a grid\n\n12 12 0\n", " 0.5 0.5 0.5 1", " 255 0 0"},
    {"normals_and_comments", "NOFF # with normals\n12 12 18\n", " 0 0 1", "  # a face"},
    {"no_keyword", "12 12\n", "", " 0.25 0.5 0.75"},
};

class off_grid : public testing::TestWithParam<off_variant>
{
};

TEST_P(off_grid, spins_as_the_obj_grid_and_changes_only_the_spun_index_numbers)
{
    const off_variant &variant = GetParam();
    scratch dir;
    std::string text = variant.head;
    for (int p = 0; p < (cols + 1) * (rows + 1); ++p)
        text += std::to_string(p % (cols + 1)) + " " + std::to_string(p / (cols + 1)) + " 0" + variant.vertex + "\n";
    // Counted before any face is added, so it is the index of the first face line.
    size_t first_face = tool_support::lines_of(text).size();
    for (const auto &t : grid_triangles())
        text += "3  " + std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + variant.face +
                "\n";
    std::string input = dir.write("grid.off", text), output = dir.path("out.off");

    // assimp reads only the plain forms of OFF
    bool assimp_reads = std::string_view(variant.head).starts_with("OFF");
    if (assimp_reads)
    {
        EXPECT_EQ(report(judged_by_assimp(input)), "");
    }
    tool_support::run run = minihost({input, "-o", output});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("spun       6 pairs"), std::string::npos) << run.out;

    std::vector<std::string> a = tool_support::lines_of(text), b = tool_support::lines_of(read_file(output));
    // One output line per input line is needed for the line-by-line check below.
    ASSERT_EQ(a.size(), b.size());
    size_t changed = 0;
    for (size_t l = 0; l < a.size(); ++l)
    {
        if (l < first_face)
        {
            EXPECT_EQ(a[l], b[l]);
            continue;
        }
        // the count, the blanks and what follows the indices stay
        std::vector<std::string> wa = words_of(a[l]), wb = words_of(b[l]);
        ASSERT_EQ(wa.size(), wb.size()) << b[l];
        EXPECT_EQ(wa[0], wb[0]);
        // Words from the fifth on follow the three indices: colours, extra values or a comment.
        EXPECT_TRUE(std::equal(wa.begin() + 4, wa.end(), wb.begin() + 4)) << b[l];
        // "3  " must survive, so the double blank between count and indices is kept.
        EXPECT_EQ(a[l].substr(0, 3), b[l].substr(0, 3));
        changed += a[l] != b[l];
    }
    // Twelve face lines change, as in the PLY grid.
    EXPECT_EQ(changed, 12u);
    EXPECT_EQ(report(tool_support::judge_output(input, output)), "");
    if (assimp_reads)
    {
        EXPECT_EQ(report(judged_by_assimp(output)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(variants, off_grid, testing::ValuesIn(off_variants),
                         [](const auto &test) { return std::string(test.param.name); });

// ---- bad files

std::string binary_triangle(std::string_view format, int index, std::string_view tail = "")
{
    // A binary PLY triangle whose three vertices are all at the origin. The header is 169 bytes
    // for binary_little_endian and 166 for binary_big_endian, so the face record starts at byte
    // 205 or 202 and its indices end at 218 or 215.
    std::string text = "ply\nformat " + std::string(format) +
                       " 1.0\nelement vertex 3\nproperty float x\n"
                       "property float y\nproperty float z\nelement face 1\nproperty list uchar int vertex_indices\n"
                       "end_header\n";
    // Three vertices of three 4-byte floats, all zero.
    text += std::string(36, '\0');
    text += '\3';
    for (int i : {0, 1, index})
    {
        char b[4];
        // Copied in host order, which suits binary_little_endian; under binary_big_endian index 1,
        // bytes 01 00 00 00, reads as 16777216, the vertex the big-endian case expects.
        std::memcpy(b, &i, 4);
        text.append(b, 4);
    }
    // A tail of "\n" leaves one byte after the 218 the records fill.
    return text + std::string(tail);
}

const std::string ascii_head = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                               "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n";
const std::string ascii_points = "0 0 0\n1 0 0\n0 1 0\n";

TEST(ply_off_refused, bad_files_are_named_by_line_or_byte_and_nothing_is_written)
{
    struct bad_case
    {
        const char *name;
        std::string text;
        const char *message; // after "NAME"
    };
    // Each message is matched right after the input path, so text cases read path:line: and binary
    // cases path: at byte N:.
    const bad_case cases[] = {
        {"bad.ply", "ply\nformat ascii 2.0\n", ":2: PLY version '2.0'"},
        {"bad.ply", "ply\nformat text 1.0\n", ":2: unknown format 'text'"},
        {"bad.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty real x\n", ":4: unknown type 'real'"},
        {"bad.ply", "ply\nformat ascii 1.0\nproperty float x\n", ":3: a property before any `element` line"},
        {"bad.ply", "ply\nformat ascii 1.0\nelement vertex 3\n", ":3: the header has no `end_header` line"},
        {"bad.ply",
         "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
         "end_header\n0 0 0\n",
         ":7: the header has no `face` element"},
        {"bad.ply", ascii_head + ascii_points + "3 0 1 3\n", ":13: face 1 refers to vertex 3, but the file has 3"},
        {"bad.ply", ascii_head + ascii_points + "3 0 1\n", ":13: the line ends before property 'vertex_indices'"},
        {"bad.ply", ascii_head + ascii_points, ":12: the file ends before face 0"},
        {"bad.ply", ascii_head + ascii_points + "3 0 1 2\n3 0 1 2\n", ":14: more data than the header's counts"},
        {"bad.ply", ascii_head + "0 0 0\n1 0 x\n0 1 0\n3 0 1 2\n", ":11: 'x' is no number"},
        {"bad.ply", ascii_head + ascii_points + "3 0 1 2 5\n", ":13: more values than the properties of face 0"},
        {"bad.ply", binary_triangle("binary_little_endian", 7), ": at byte 205: face 1 refers to vertex 7"},
        {"bad.ply", binary_triangle("binary_little_endian", 2).substr(0, 215),
         ": at byte 215: the file ends inside face 0"},
        {"bad.ply", binary_triangle("binary_little_endian", 2, "\n"), ": at byte 218: 1 bytes after the last record"},
        {"bad.ply", binary_triangle("binary_big_endian", 2), ": at byte 202: face 1 refers to vertex 16777216"},
        {"bad.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", ":6: face 1 refers to vertex 3, but the file has 3"},
        {"bad.off", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", ":6: the file ends after 1 of the 2 faces"},
        {"bad.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 1 2\n", ":7: more data than the counts"},
        {"bad.off", "OFF\n3 1 0\n0 0 0\n1 0\n0 1 0\n3 0 1 2\n", ":4: a vertex line holds x, y and z"},
        {"bad.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n4 0 1 2\n", ":6: a face of 4 vertices lists 3"},
        {"bad.off", "OFF\n3 1\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2 red\n", ":6: 'red' after the face's vertices"},
        {"bad.off", "4OFF\n3 1 0\n", ":1: '4OFF': vertices of other than three coordinates"},
        {"bad.off", "OFF BINARY\n", ":1: a binary OFF file is not read"},
        {"bad.off", "OFF\nthree one\n", ":2: the counts line is"},
    };
    // Each case gets a fresh directory, so no earlier case's output can meet the existence check.
    for (const bad_case &c : cases)
    {
        scratch dir;
        std::string input = dir.write(c.name, c.text), output = dir.path(std::string("out") + c.name);
        tool_support::run run = minihost({input, "-o", output});
        // Exit code 2 marks a refused file.
        EXPECT_EQ(run.code, 2) << c.message;
        EXPECT_NE(run.err.find(input + c.message), std::string::npos) << run.err << "wanted: " << c.message;
        EXPECT_FALSE(std::filesystem::exists(output)) << c.message;
    }
}

TEST(ply_off_refused, faces_of_fewer_than_three_vertices_are_warned_and_no_faces)
{
    scratch dir;
    std::string input = dir.write("short.off", "OFF\n4 3 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n2 0 1\n3 0 1 2\n3 0 2 3\n");
    tool_support::run run = minihost({input, "-o", dir.path("out.off")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("line 7: 1 face of fewer than 3 vertices"), std::string::npos) << run.err;
    // The two-vertex face is dropped, leaving four points and two triangles.
    EXPECT_NE(run.out.find("4 points, 2 faces"), std::string::npos) << run.out;
    EXPECT_EQ(report(tool_support::judge_output(input, dir.path("out.off"))), "");
}

// Welded, a seam split in two vertices pairs the faces on each side of it;
// the written indices are still the file's vertices, each new corner the
// one its own old face (else its partner) had there.
TEST(ply_off_welded, indices_written_are_the_files_own_vertices)
{
    // Vertices 0 and 3 share (0, 0, 0), and 2 and 4 share (1, 1, 0), so the two triangles meet
    // along an edge by position only, not by index.
    const std::string header = "element vertex 6\nproperty float x\nproperty float y\nproperty float z\n"
                               "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
                               "0 0 0\n1 0 0\n1 1 0\n0 0 0\n1 1 0\n0 1 0\n";
    struct welded_case
    {
        const char *name;
        std::string text, spun;
    };
    // The new diagonal runs from vertex 1 at (1, 0, 0) to vertex 5 at (0, 1, 0): the first face
    // keeps its 0 and 1 and takes 5 from its partner, the second keeps 4 and 5 and takes 1.
    const welded_case cases[] = {
        {"seam.ply", "ply\nformat ascii 1.0\n" + header + "3 0 1 2\n3 3 4 5\n", "3 5 0 1\n3 1 4 5\n"},
        {"seam.off", "OFF\n6 2 0\n0 0 0\n1 0 0\n1 1 0\n0 0 0\n1 1 0\n0 1 0\n3 0 1 2\n3 3 4 5\n", "3 5 0 1\n3 1 4 5\n"},
    };
    for (const welded_case &c : cases)
    {
        scratch dir;
        std::string input = dir.write(c.name, c.text), output = dir.path(std::string("out-") + c.name);
        // With no shared indices nothing pairs, checked with -n.
        EXPECT_NE(minihost({input, "-n"}).out.find("spun       0 pairs"), std::string::npos) << c.name;
        tool_support::run run = minihost({input, "-o", output, "--weld"});
        ASSERT_EQ(run.code, 0) << run.err;
        // the two corners on the seam's welded points: each face named its own vertex there
        EXPECT_NE(run.out.find("seams      2 new corners"), std::string::npos) << run.out;
        std::string written = tool_support::read_file(output);
        // The input minus its two face lines, its last 16 characters; the output must be that
        // followed by the spun lines.
        std::string kept = c.text.substr(0, c.text.size() - std::string("3 0 1 2\n3 3 4 5\n").size());
        EXPECT_EQ(written, kept + c.spun) << c.name;
    }
}

// ---- real files

TEST(ply_real, the_test_models_of_assimp_read_as_assimp_reads_them_and_spin_as_the_host_does)
{
    struct real_case
    {
        const char *file;
        const char *refusal; // in the message, or null where the file reads
    };
    const real_case cases[] = {
        {"cube.ply", nullptr},
        {"cube_binary.ply", nullptr},
        {"cube_uv.ply", nullptr},
        {"float-color.ply", nullptr},
        {"Wuson.ply", nullptr},
        {"issue623.ply", "the header has no `face` element"},
        {"points.ply", "the header has no `face` element"},
        {"pond.0.ply", "the header has no `face` element"},
    };
    for (const real_case &c : cases)
    {
        // Each file comes from the PLY folder under ASSIMP_MODELS_DIR, which is given at build
        // time.
        std::string input = std::string(ASSIMP_MODELS_DIR) + "/PLY/" + c.file;
        scratch dir;
        std::string output = dir.path(c.file);
        tool_support::run run = minihost({input, "-o", output});
        // A refused file must exit with 2 and name the reason; assimp is not consulted.
        if (c.refusal)
        {
            EXPECT_EQ(run.code, 2) << c.file;
            EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
            continue;
        }
        EXPECT_EQ(report(judged_by_assimp(input)), "") << c.file;
        // a file of quadrilaterals, or of one triangle, spins nothing and says so
        EXPECT_TRUE(run.code == 0 || run.code == 7) << c.file << ": " << run.code << run.err;
        // The written output is judged only where a file exists.
        if (std::filesystem::exists(output))
        {
            EXPECT_EQ(report(tool_support::judge_output(input, output)), "") << c.file;
        }
    }
}

} // namespace
