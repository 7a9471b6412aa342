// glTF and GLB: the triangles of each TRIANGLES primitive spun as the OBJ
// grid's are, written in place so that only the bytes of the spun
// triangles change, and the files the tool cannot edit in place refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "tests/tool/gltf_fixtures.h"
#include "tests/tool/tool_support.h"
#include "tool/formats/formats.h"

namespace
{

using gltf_fixtures::bytes_of;
using gltf_fixtures::glb;
using gltf_fixtures::grid;
using gltf_fixtures::indexed_model;
using nlohmann::json;
using tool_support::minihost;
using tool_support::read_file;
using tool_support::scratch;

// the triangles as the reader reads them back: points from 0 within the file
std::vector<int> triangles_of(const std::string &path)
{
    std::string bytes = read_file(path);
    tool::mesh_format format = tool::format_of(path, bytes, path);
    std::string folder = std::filesystem::path(path).parent_path().string() + "/";
    return tool::parse_mesh(format, bytes, path, folder).faces.points;
}

// the byte offsets at which two strings of one length differ
std::vector<size_t> differences(const std::string &a, const std::string &b)
{
    EXPECT_EQ(a.size(), b.size());
    std::vector<size_t> at;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            at.push_back(i);
    return at;
}

TEST(gltf, a_glb_grid_spins_as_the_obj_grid_and_only_its_index_bytes_change)
{
    scratch dir;
    grid g;
    indexed_model m(g);
    std::string input = glb(m.model, m.bin);
    dir.write("grid.glb", input);
    dir.write("grid.obj", g.obj);

    tool_support::run obj_run = minihost({dir.path("grid.obj"), "-o", dir.path("grid-spun.obj")});
    tool_support::run glb_run = minihost({dir.path("grid.glb"), "-o", dir.path("grid-spun.glb")});
    ASSERT_EQ(obj_run.code, 0) << obj_run.err;
    ASSERT_EQ(glb_run.code, 0) << glb_run.err;
    EXPECT_NE(glb_run.out.find("spun       4 pairs"), std::string::npos) << glb_run.out;

    // the same triangles, slot by slot, as the OBJ grid's
    std::vector<int> spun = triangles_of(dir.path("grid-spun.obj"));
    EXPECT_EQ(triangles_of(dir.path("grid-spun.glb")), spun);
    EXPECT_NE(spun, std::vector<int>(g.indices.begin(), g.indices.end()));

    // every changed byte lies in the index data, within a spun triangle's slots
    std::string output = read_file(dir.path("grid-spun.glb"));
    size_t bin_start = input.size() - ((m.bin.size() + 3) / 4 * 4);
    std::vector<size_t> changed = differences(input, output);
    EXPECT_FALSE(changed.empty());
    for (size_t at : changed)
    {
        ASSERT_GE(at, bin_start + m.index_offset);
        ASSERT_LT(at, bin_start + m.index_offset + m.index_size);
        size_t slot = (at - bin_start - m.index_offset) / 2;
        EXPECT_NE(spun[slot], g.indices[slot]) << "byte " << at;
    }
}

// The examples and larger grids as one indexed primitive over the OBJ's
// own points: the same pairs, the same triangles in the same slots.
TEST(gltf, the_same_mesh_as_obj_and_as_glb_spins_the_same)
{
    std::vector<std::pair<std::string, std::string>> meshes = {{"grid 7x5", tool_support::grid_obj(7, 5)},
                                                               {"grid 1x9", tool_support::grid_obj(1, 9)}};
    for (const char *name : {"grid.obj", "fan.obj", "strip.obj"})
        meshes.emplace_back(name, read_file(tool_support::example(name)));
    for (const auto &[name, text] : meshes)
    {
        scratch dir;
        grid g(text, std::filesystem::path(tool_support::example("grid.obj")).parent_path().string() + "/");
        indexed_model m(g);
        dir.write("mesh.glb", glb(m.model, m.bin));
        dir.write("mesh.obj", g.obj);
        tool_support::run obj_run = minihost({dir.path("mesh.obj"), "-o", dir.path("spun.obj"), "--json"});
        tool_support::run glb_run = minihost({dir.path("mesh.glb"), "-o", dir.path("spun.glb"), "--json"});
        ASSERT_EQ(obj_run.code, 0) << name << obj_run.err;
        ASSERT_EQ(glb_run.code, 0) << name << glb_run.err;
        // the pairs, without their reasons: the GLB holds one material
        auto pairs = [](const std::string &out)
        {
            json all = json::parse(out)["spun"]["pairs"];
            for (json &pair : all)
                pair.erase("reasons");
            return all;
        };
        json obj_pairs = pairs(obj_run.out);
        EXPECT_FALSE(obj_pairs.empty()) << name;
        EXPECT_EQ(pairs(glb_run.out), obj_pairs) << name;
        EXPECT_EQ(triangles_of(dir.path("spun.glb")), triangles_of(dir.path("spun.obj"))) << name;
    }
}

// Two meshes of one grid each, the second's indices after the first's
// and its positions the same accessor: each spins as the grid alone does,
// its triangles written in its own index data.
TEST(gltf, each_primitive_is_written_in_its_own_index_data)
{
    scratch dir;
    grid g;
    indexed_model m(g);
    size_t second = m.bin.size();
    m.bin += m.bin.substr(m.index_offset, m.index_size);
    m.model["buffers"][0]["byteLength"] = m.bin.size();
    m.model["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", second}, {"byteLength", m.index_size}});
    json indices = m.model["accessors"][1];
    indices["bufferView"] = 2;
    m.model["accessors"].push_back(indices);
    json mesh = m.model["meshes"][0];
    mesh["name"] = "copy";
    mesh["primitives"][0]["indices"] = 2;
    m.model["meshes"].push_back(mesh);
    dir.write("two.glb", glb(m.model, m.bin));
    dir.write("grid.obj", g.obj);
    ASSERT_EQ(minihost({dir.path("grid.obj"), "-o", dir.path("grid-spun.obj")}).code, 0);
    tool_support::run r = minihost({dir.path("two.glb"), "-o", dir.path("two-spun.glb")});
    ASSERT_EQ(r.code, 0) << r.err;

    std::vector<int> once = triangles_of(dir.path("grid-spun.obj")), twice = once;
    for (int point : once)
        twice.push_back(point + int(g.points()));
    EXPECT_EQ(triangles_of(dir.path("two-spun.glb")), twice);

    // the reports number each primitive's triangles from 0 and name the
    // primitive: the copy's pairs are the grid's, under its own name
    r = minihost({dir.path("two.glb"), "--dry-run", "--pairs"});
    std::vector<std::string> grid_pairs, copy_pairs;
    static const std::regex pair_line(R"(  #\d+ faces (\w+)\[0\]:(\d+)\+\w+\[0\]:(\d+):)");
    for (std::sregex_iterator i(r.out.begin(), r.out.end(), pair_line), end; i != end; ++i)
        ((*i)[1] == "grid" ? grid_pairs : copy_pairs).push_back((*i)[2].str() + "+" + (*i)[3].str());
    EXPECT_FALSE(grid_pairs.empty()) << r.out;
    EXPECT_EQ(grid_pairs, copy_pairs) << r.out;
    json parts = json::parse(minihost({dir.path("two.glb"), "--dry-run", "--json"}).out)["input"]["parts"];
    size_t faces = g.indices.size() / 3;
    EXPECT_EQ(parts,
              json::parse(R"([{"mesh":"grid","mesh_index":0,"primitive":0,"first_face":1,"faces":)" +
                          std::to_string(faces) + R"(},{"mesh":"copy","mesh_index":1,"primitive":0,"first_face":)" +
                          std::to_string(faces + 1) + R"(,"faces":)" + std::to_string(faces) + "}]"));
}

TEST(gltf, faces_carry_the_names_of_their_mesh_primitive_node_and_material)
{
    scratch dir;
    grid g;
    indexed_model m(g);
    dir.write("grid.glb", glb(m.model, m.bin));
    for (const char *select : {"group:grid", "group:mesh grid primitive 0", "group:floor", "material:stone"})
    {
        tool_support::run r = minihost({dir.path("grid.glb"), "--select", select, "-n"});
        EXPECT_EQ(r.code, 0) << select << r.err;
        EXPECT_NE(r.out.find("selected   8 faces"), std::string::npos) << select << r.out;
    }
    tool_support::run r = minihost({dir.path("grid.glb"), "--select", "group:wall", "-n"});
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("mesh grid primitive 0"), std::string::npos) << r.err;
}

TEST(gltf, a_gltf_with_an_external_buffer_opens_on_its_own_wherever_it_is_written)
{
    scratch dir;
    grid g;
    indexed_model m(g);
    m.model["buffers"][0]["uri"] = "grid%20data.bin";
    m.model["images"] = {{{"uri", "stone.png"}}};
    std::string text = m.model.dump(2);
    std::filesystem::create_directory(dir.path("in"));
    dir.write("in/grid.gltf", text);
    dir.write("in/grid data.bin", m.bin);
    dir.write("in/stone.png", "not decoded, only copied");
    dir.write("grid.obj", g.obj);
    ASSERT_EQ(minihost({dir.path("grid.obj"), "-o", dir.path("grid-spun.obj")}).code, 0);
    std::vector<int> spun = triangles_of(dir.path("grid-spun.obj"));

    // in another folder: the JSON as it was, the buffer edited, the image copied
    std::filesystem::create_directory(dir.path("out"));
    tool_support::run r = minihost({dir.path("in/grid.gltf"), "-o", dir.path("out/spun.gltf")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(dir.path("out/spun.gltf")), text);
    EXPECT_EQ(read_file(dir.path("out/stone.png")), "not decoded, only copied");
    EXPECT_EQ(read_file(dir.path("in/grid data.bin")), m.bin);
    for (size_t at : differences(m.bin, read_file(dir.path("out/grid data.bin"))))
        EXPECT_GE(at, m.index_offset);
    EXPECT_EQ(triangles_of(dir.path("out/spun.gltf")), spun);

    // beside its input under another name it would share the input's
    // buffer: refused, nothing written
    r = minihost({dir.path("in/grid.gltf"), "-o", dir.path("in/spun.gltf")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("grid%20data.bin"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path("in/spun.gltf")));
    EXPECT_EQ(read_file(dir.path("in/grid data.bin")), m.bin);

    // no other output may replace a file the model names
    r = minihost({dir.path("in/grid.gltf"), "--svg", dir.path("in/stone.png")});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("stone.png the model names"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.path("in/stone.png")), "not decoded, only copied");

    // over its input: the buffer rewritten in place, the JSON as it was
    r = minihost({dir.path("in/grid.gltf"), "-o", dir.path("in/grid.gltf")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(dir.path("in/grid.gltf")), text);
    EXPECT_EQ(triangles_of(dir.path("in/grid.gltf")), spun);
}

// A batch writing two models into one folder, each naming `grid data.bin`
// and `stone.png` beside it: files of the same bytes are written once, and
// a model whose file of that name differs is refused rather than write
// over the first model's.
TEST(gltf, a_batch_never_writes_one_models_files_over_anothers)
{
    scratch dir;
    grid g;
    indexed_model m(g);
    m.model["buffers"][0]["uri"] = "grid%20data.bin";
    m.model["images"] = {{{"uri", "stone.png"}}};
    for (const char *folder : {"a", "b", "c"})
    {
        std::filesystem::create_directory(dir.path(folder));
        dir.write(std::string(folder) + "/" + folder + ".gltf", m.model.dump(2));
        dir.write(std::string(folder) + "/grid data.bin", m.bin);
        dir.write(std::string(folder) + "/stone.png", folder == std::string("c") ? "another picture" : "a picture");
    }
    tool_support::run r =
        minihost({dir.path("a/a.gltf"), dir.path("b/b.gltf"), dir.path("c/c.gltf"), "--out-dir", dir.path("out")});
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("c.gltf: error: " + dir.path("out/stone.png") + ": an earlier file of this batch wrote"),
              std::string::npos)
        << r.out;
    std::vector<int> spun = triangles_of(dir.path("out/a.gltf"));
    EXPECT_EQ(triangles_of(dir.path("out/b.gltf")), spun);
    EXPECT_NE(spun, triangles_of(dir.path("a/a.gltf")));
    EXPECT_EQ(read_file(dir.path("out/stone.png")), "a picture");
    EXPECT_FALSE(std::filesystem::exists(dir.path("out/c.gltf")));
}

TEST(gltf, a_buffer_inside_the_json_as_a_data_uri_is_written_anew_there)
{
    scratch dir;
    grid g;
    indexed_model m(g);
    std::string data = gltf_fixtures::base64(m.bin);
    m.model = m.with_data_uri();
    std::string text = m.model.dump();
    dir.write("grid.gltf", text);
    dir.write("grid.obj", g.obj);
    ASSERT_EQ(minihost({dir.path("grid.obj"), "-o", dir.path("grid-spun.obj")}).code, 0);
    tool_support::run r = minihost({dir.path("grid.gltf"), "-o", dir.path("grid-spun.gltf")});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string out = read_file(dir.path("grid-spun.gltf"));
    size_t data_at = text.find(data);
    for (size_t at : differences(text, out))
        EXPECT_TRUE(at >= data_at && at < data_at + data.size()) << at;
    EXPECT_EQ(triangles_of(dir.path("grid-spun.gltf")), triangles_of(dir.path("grid-spun.obj")));
}

// Two triangles without indices, their vertices interleaved: position,
// normal, texture coordinate. The reader keeps every vertex a point of its
// own, so the test spins them by hand, as a welded run would.
TEST(gltf, without_indices_each_new_corner_takes_its_old_vertex_values_with_it)
{
    struct vertex
    {
        float position[3], normal[3], uv[2];
    };
    // the square A B C D as (A B C) and (C B D): the diagonal B-C
    const vertex a{{0, 0, 0}, {0, 0, 1}, {0, 0}}, b{{1, 0, 0}, {0, 0.6f, 0.8f}, {1, 0}},
        c{{0, 1, 0}, {0.6f, 0, 0.8f}, {0, 1}}, d{{1, 1, 0}, {0, -0.6f, 0.8f}, {1, 1}};
    vertex c2 = c, b2 = b;
    c2.uv[0] = 0.5f; // a seam: the second triangle's own values
    b2.normal[2] = 1;
    const vertex vertices[] = {a, b, c, c2, b2, d};
    // a morph target's position deltas, in a view of their own after the vertices
    const float deltas[6][3] = {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}, {0, 0, 5}, {0, 0, 6}};
    std::string bin = bytes_of(vertices, sizeof vertices) + bytes_of(deltas, sizeof deltas);
    json model = {{"asset", {{"version", "2.0"}}},
                  {"meshes",
                   {{{"name", "quad"},
                     {"primitives",
                      {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}}},
                        {"targets", {{{"POSITION", 3}}}}}}}}}},
                  {"buffers", {{{"byteLength", bin.size()}}}},
                  {"bufferViews",
                   {{{"buffer", 0}, {"byteLength", sizeof vertices}, {"byteStride", sizeof(vertex)}},
                    {{"buffer", 0}, {"byteOffset", sizeof vertices}, {"byteLength", sizeof deltas}}}},
                  {"accessors",
                   {{{"bufferView", 0},
                     {"componentType", 5126},
                     {"count", 6},
                     {"type", "VEC3"},
                     {"min", {0, 0, 0}},
                     {"max", {1, 1, 0}}},
                    {{"bufferView", 0}, {"byteOffset", 12}, {"componentType", 5126}, {"count", 6}, {"type", "VEC3"}},
                    {{"bufferView", 0}, {"byteOffset", 24}, {"componentType", 5126}, {"count", 6}, {"type", "VEC2"}},
                    {{"bufferView", 1},
                     {"componentType", 5126},
                     {"count", 6},
                     {"type", "VEC3"},
                     {"min", {0, 0, 1}},
                     {"max", {0, 0, 6}}}}}};
    std::string input = glb(model, bin);
    tool::mesh_file file = tool::parse_mesh(tool::mesh_format::glb, input, "quad.glb");
    ASSERT_EQ(file.faces.size(), 2u);

    // the spin's two new triangles (A B D) and (A D C), each in its own
    // face's slot: face 1 keeps A and B and takes D from face 2, face 2
    // keeps D and takes A and C from face 1
    tool::mesh result = file.model;
    tool::edit_trace trace;
    result.remove_polygon(1);
    result.remove_polygon(2);
    trace.removed(1);
    trace.added(result.add_polygon({1, 2, 6}));
    trace.removed(2);
    trace.added(result.add_polygon({1, 6, 3}));
    tool::string_sink out;
    tool::write_mesh(file, result, trace, out);

    const vertex expected[] = {a, b, d, a, d, c};
    const float expected_deltas[6][3] = {{0, 0, 1}, {0, 0, 2}, {0, 0, 6}, {0, 0, 1}, {0, 0, 6}, {0, 0, 3}};
    size_t bin_start = input.size() - bin.size();
    EXPECT_EQ(out.text.substr(0, bin_start), input.substr(0, bin_start));
    EXPECT_EQ(out.text.substr(bin_start),
              bytes_of(expected, sizeof expected) + bytes_of(expected_deltas, sizeof expected_deltas));
}

// a model the tool reads but whose spun triangles it cannot write in place
TEST(gltf, an_edited_primitive_that_cannot_change_in_place_is_refused_by_name)
{
    grid g;
    struct refusal
    {
        const char *what;
        void (*change)(indexed_model &);
        const char *message;
    };
    const refusal cases[] = {
        {"sparse indices",
         [](indexed_model &m)
         {
             // one index replaced by itself: the triangles stay the grid's
             m.bin += std::string("\0\0\0\0", 4);
             m.model["buffers"][0]["byteLength"] = m.bin.size();
             m.model["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", m.bin.size() - 4}, {"byteLength", 4}});
             m.model["accessors"][1]["sparse"] = {{"count", 1},
                                                  {"indices", {{"bufferView", 2}, {"componentType", 5123}}},
                                                  {"values", {{"bufferView", 2}, {"byteOffset", 2}}}};
             uint16_t first = uint16_t(uint8_t(m.bin[m.index_offset]) | uint8_t(m.bin[m.index_offset + 1]) << 8);
             std::memcpy(m.bin.data() + m.bin.size() - 2, &first, 2);
         },
         "sparse"},
        {"index data read by another accessor",
         [](indexed_model &m)
         {
             m.model["accessors"].push_back(
                 {{"bufferView", 1}, {"byteOffset", 4}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}});
         },
         "another accessor"},
    };
    for (const refusal &c : cases)
    {
        scratch dir;
        indexed_model m(g);
        c.change(m);
        dir.write("grid.glb", glb(m.model, m.bin));
        tool_support::run r = minihost({dir.path("grid.glb"), "-o", dir.path("out.glb")});
        EXPECT_EQ(r.code, 2) << c.what << r.err;
        EXPECT_NE(r.err.find("grid.glb: mesh grid primitive 0"), std::string::npos) << c.what << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path("out.glb"))) << c.what;
        // a dry run edits nothing: it reports
        EXPECT_EQ(minihost({dir.path("grid.glb"), "-n"}).code, 0) << c.what;
    }
}

TEST(gltf, files_the_tool_cannot_read_get_one_message_naming_them)
{
    grid g;
    indexed_model m(g);
    std::string whole = glb(m.model, m.bin);
    json draco = m.model;
    draco["accessors"][0].erase("bufferView");
    draco["accessors"][1].erase("bufferView");
    draco["extensionsUsed"] = {"KHR_draco_mesh_compression"};
    draco["meshes"][0]["primitives"][0]["extensions"] = {
        {"KHR_draco_mesh_compression", {{"bufferView", 0}, {"attributes", {{"POSITION", 0}}}}}};
    json signed_indices = m.model;                          // two bytes an index, read as four past the end
    signed_indices["accessors"][1]["componentType"] = 5122; // SHORT
    const std::pair<std::string, const char *> cases[] = {
        {whole.substr(0, whole.size() - 40), "grid.glb: not a glTF 2.0 file"},
        {glb(draco, m.bin), "grid.glb: mesh grid primitive 0 (Draco) is compressed"},
        {glb(signed_indices, m.bin), "grid.glb: mesh grid primitive 0 indices are no unsigned"},
        {glb({{"asset", {{"version", "2.0"}}}, {"buffers", {{{"byteLength", 8}, {"uri", "missing.bin"}}}}}, ""),
         "missing.bin"},
        {glb({{"asset", {{"version", "2.0"}}}}, ""), "grid.glb: no triangles"},
    };
    for (const auto &[bytes, message] : cases)
    {
        scratch dir;
        dir.write("grid.glb", bytes);
        tool_support::run r = minihost({dir.path("grid.glb"), "-o", dir.path("out.glb")});
        EXPECT_EQ(r.code, 2) << message;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path("out.glb")));
    }
}

TEST(gltf, a_strip_is_copied_unchanged_and_counted)
{
    scratch dir;
    grid g;
    indexed_model m(g);
    // a strip over the same points, its own indices after the grid's
    const uint16_t strip[] = {0, 3, 1, 4, 2, 5};
    size_t strip_offset = m.bin.size();
    m.bin += bytes_of(strip, sizeof strip);
    m.model["buffers"][0]["byteLength"] = m.bin.size();
    m.model["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", strip_offset}, {"byteLength", sizeof strip}});
    m.model["accessors"].push_back({{"bufferView", 2}, {"componentType", 5123}, {"count", 6}, {"type", "SCALAR"}});
    m.model["meshes"][0]["primitives"].push_back({{"attributes", {{"POSITION", 0}}}, {"indices", 2}, {"mode", 5}});
    std::string input = glb(m.model, m.bin);
    dir.write("grid.glb", input);
    tool_support::run r = minihost({dir.path("grid.glb"), "-o", dir.path("out.glb")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("1 primitive of points, lines, strips or fans copied unchanged"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("spun       4 pairs"), std::string::npos) << r.out;
    std::string output = read_file(dir.path("out.glb"));
    size_t bin_start = input.size() - ((m.bin.size() + 3) / 4 * 4);
    EXPECT_EQ(output.substr(bin_start + strip_offset, sizeof strip),
              input.substr(bin_start + strip_offset, sizeof strip));
    for (size_t at : differences(input, output))
        EXPECT_LT(at, bin_start + strip_offset);
}

} // namespace
