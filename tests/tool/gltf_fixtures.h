// Small glTF models for the tool's tests, built as JSON and bytes: the OBJ
// grid as one indexed primitive, as GLB, with its buffer beside the JSON
// or inside it as a data URI, and without indices.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/tool/tool_support.h"
#include "tool/formats/formats.h"
#include "tool/formats/obj/obj_read.h"

namespace gltf_fixtures
{

using nlohmann::json;

inline std::string bytes_of(const void *data, size_t size)
{
    return std::string(static_cast<const char *>(data), size);
}

inline void pad(std::string &bytes, char with)
{
    while (bytes.size() % 4)
        bytes += with;
}

// A GLB of this JSON and binary chunk, each padded as the format asks.
inline std::string glb(const json &model, std::string bin)
{
    std::string text = model.dump();
    pad(text, ' ');
    pad(bin, '\0');
    auto word = [](uint32_t v) { return bytes_of(&v, 4); };
    std::string out = "glTF" + word(2) + word(uint32_t(12 + 8 + text.size() + (bin.empty() ? 0 : 8 + bin.size())));
    out += word(uint32_t(text.size())) + "JSON" + text;
    if (!bin.empty())
        out += word(uint32_t(bin.size())) + std::string("BIN\0", 4) + bin;
    return out;
}

// The bytes as a data URI's base64 digits.
inline std::string base64(const std::string &bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string data;
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 | (i + 1 < bytes.size() ? uint8_t(bytes[i + 1]) << 8 : 0) |
                     (i + 2 < bytes.size() ? uint8_t(bytes[i + 2]) : 0);
        data += {digits[n >> 18 & 63], digits[n >> 12 & 63], i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=',
                 i + 2 < bytes.size() ? digits[n & 63] : '='};
    }
    return data;
}

// The OBJ grid of 2x2 squares, as the OBJ reader reads it: its points and
// triangles in file order.
struct grid
{
    std::vector<float> positions; // x y z by point
    std::vector<uint16_t> indices;
    std::string obj;
    explicit grid(std::string text = tool_support::grid_obj(2, 2), const std::string &folder = "")
        : obj(std::move(text))
    {
        tool::mesh_file file = tool::parse_obj(obj, "grid.obj", folder);
        for (uint32_t id : file.model.point_ids())
        {
            const auto *p = file.model.point(id);
            positions.insert(positions.end(), {float(p->x), float(p->y), float(p->z)});
        }
        for (int point : file.faces.points)
            indices.push_back(uint16_t(point));
    }
    size_t points() const { return positions.size() / 3; }
};

// The grid as one indexed primitive: positions then u16 indices in one
// buffer, the index data at `index_offset`.
struct indexed_model
{
    json model;
    std::string bin;
    size_t index_offset = 0, index_size = 0;

    explicit indexed_model(const grid &g)
    {
        bin = bytes_of(g.positions.data(), g.positions.size() * 4);
        index_offset = bin.size();
        index_size = g.indices.size() * 2;
        bin += bytes_of(g.indices.data(), index_size);
        model = {{"asset", {{"version", "2.0"}}},
                 {"scene", 0},
                 {"scenes", {{{"nodes", {0}}}}},
                 {"nodes", {{{"mesh", 0}, {"name", "floor"}}}},
                 {"materials", {{{"name", "stone"}}}},
                 {"meshes",
                  {{{"name", "grid"},
                    {"primitives", {{{"attributes", {{"POSITION", 0}}}, {"indices", 1}, {"material", 0}}}}}}},
                 {"buffers", {{{"byteLength", bin.size()}}}},
                 {"bufferViews",
                  {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", index_offset}, {"target", 34962}},
                   {{"buffer", 0}, {"byteOffset", index_offset}, {"byteLength", index_size}, {"target", 34963}}}},
                 {"accessors",
                  {{{"bufferView", 0},
                    {"componentType", 5126},
                    {"count", g.points()},
                    {"type", "VEC3"},
                    {"min", {0, 0, 0}},
                    {"max", {2, 2, 0}}},
                   {{"bufferView", 1}, {"componentType", 5123}, {"count", g.indices.size()}, {"type", "SCALAR"}}}},
                 {"extras", {{"kept", "as written"}}}};
    }

    // the buffer inside the JSON, as a data URI
    json with_data_uri() const
    {
        json inside = model;
        inside["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64(bin);
        return inside;
    }
};

// The grid without indices: each triangle's three vertices of its own,
// interleaved position, normal and texture coordinate, so that only a
// welded run sees its shared edges.
struct loose_model
{
    json model;
    std::string bin;

    explicit loose_model(const grid &g)
    {
        for (uint16_t index : g.indices)
        {
            const float *p = &g.positions[index * 3];
            const float vertex[8] = {p[0], p[1], p[2], 0, 0, 1, p[0] / 2, p[1] / 2};
            bin += bytes_of(vertex, sizeof vertex);
        }
        model = {{"asset", {{"version", "2.0"}}},
                 {"scene", 0},
                 {"scenes", {{{"nodes", {0}}}}},
                 {"nodes", {{{"mesh", 0}}}},
                 {"meshes",
                  {{{"name", "loose"},
                    {"primitives", {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}}}}}}}}},
                 {"buffers", {{{"byteLength", bin.size()}}}},
                 {"bufferViews", {{{"buffer", 0}, {"byteLength", bin.size()}, {"byteStride", 32}, {"target", 34962}}}},
                 {"accessors",
                  {{{"bufferView", 0},
                    {"componentType", 5126},
                    {"count", g.indices.size()},
                    {"type", "VEC3"},
                    {"min", {0, 0, 0}},
                    {"max", {2, 2, 0}}},
                   {{"bufferView", 0},
                    {"byteOffset", 12},
                    {"componentType", 5126},
                    {"count", g.indices.size()},
                    {"type", "VEC3"}},
                   {{"bufferView", 0},
                    {"byteOffset", 24},
                    {"componentType", 5126},
                    {"count", g.indices.size()},
                    {"type", "VEC2"}}}}};
    }
};

} // namespace gltf_fixtures
