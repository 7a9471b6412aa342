// Writes a grid of about N triangles, its faces in a shuffled order (or in
// rows, as a modeller that made it would), for the whole-tool benchmarks, in
// the format its name ends with:
//
//   make_grid TRIANGLES OUT.obj|OUT.ply|OUT.stl|OUT.glb [SEED|rows]
//
// The grid is as wide as twice its height and straddles x = 0, so that half
// its triangles lie on the command's positive side. Shuffling the faces makes
// every phase read the mesh at random, as a file from a real modeller does.
// Every format holds the same points and the same faces in the same order:
// OBJ as text, PLY binary little-endian (float x y z, uchar-counted int
// indices), STL binary (three points and a normal a facet, so its points
// meet again only when welded) and GLB (one indexed primitive, float
// positions, 32-bit indices, one buffer in the binary chunk).
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

static_assert(std::endian::native == std::endian::little, "the binary writers copy little-endian values as they are");

namespace
{

struct grid
{
    long cols = 0, rows = 0;
    uint32_t seed = 0;
    std::vector<std::array<double, 2>> points; // x, y; z is 0
    std::vector<uint32_t> corners;             // three points a face, counted from 0, faces shuffled
};

grid make(long triangles, uint32_t seed)
{
    grid g;
    g.seed = seed;
    long squares = std::max(triangles / 2, 1L);
    g.rows = std::max(long(std::sqrt(double(squares) / 2.0)), 1L);
    g.cols = std::max(squares / g.rows, 1L);
    for (long r = 0; r <= g.rows; ++r)
        for (long c = 0; c <= g.cols; ++c)
            g.points.push_back({double(c) - double(g.cols) / 2, double(r)});

    // each square split along its rising diagonal
    auto at = [&](long c, long r) { return uint32_t(r * (g.cols + 1) + c); };
    std::vector<uint32_t> faces;
    faces.reserve(size_t(6 * squares));
    for (long r = 0; r < g.rows; ++r)
        for (long c = 0; c < g.cols; ++c)
        {
            faces.insert(faces.end(), {at(c, r), at(c + 1, r), at(c + 1, r + 1)});
            faces.insert(faces.end(), {at(c, r), at(c + 1, r + 1), at(c, r + 1)});
        }
    std::vector<uint32_t> order(faces.size() / 3);
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (seed != 0)
        std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    g.corners.reserve(faces.size());
    for (uint32_t f : order)
        g.corners.insert(g.corners.end(), faces.begin() + 3 * std::ptrdiff_t(f),
                         faces.begin() + 3 * std::ptrdiff_t(f) + 3);
    return g;
}

std::string order_text(const grid &g)
{
    return g.seed ? "shuffled (seed " + std::to_string(g.seed) + ")" : "in rows";
}

// the little-endian bytes of values, appended
template <typename T> void put(std::string &bytes, T value)
{
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.append(raw, sizeof(T));
}

void put_point(std::string &bytes, const std::array<double, 2> &p)
{
    put(bytes, float(p[0]));
    put(bytes, float(p[1]));
    put(bytes, 0.0f);
}

std::string obj(const grid &g)
{
    std::string text = "# " + std::to_string(g.cols) + " x " + std::to_string(g.rows) +
                       " squares, two triangles each, faces " + order_text(g) + "\n";
    char line[96];
    for (const auto &p : g.points)
        text.append(line, size_t(std::snprintf(line, sizeof line, "v %.6f %.6f 0.000000\n", p[0], p[1])));
    for (size_t i = 0; i < g.corners.size(); i += 3)
    {
        text += 'f';
        for (size_t k = 0; k < 3; ++k)
        {
            char number[16];
            auto end = std::to_chars(number, number + sizeof number, g.corners[i + k] + 1).ptr;
            text += ' ';
            text.append(number, end);
        }
        text += '\n';
    }
    return text;
}

std::string ply(const grid &g)
{
    std::string bytes = "ply\nformat binary_little_endian 1.0\ncomment grid, faces " + order_text(g) +
                        "\nelement vertex " + std::to_string(g.points.size()) +
                        "\nproperty float x\nproperty float y\nproperty float z\nelement face " +
                        std::to_string(g.corners.size() / 3) + "\nproperty list uchar int vertex_indices\nend_header\n";
    for (const auto &p : g.points)
        put_point(bytes, p);
    for (size_t i = 0; i < g.corners.size(); i += 3)
    {
        put(bytes, uint8_t(3));
        for (size_t k = 0; k < 3; ++k)
            put(bytes, int32_t(g.corners[i + k]));
    }
    return bytes;
}

std::string stl(const grid &g)
{
    std::string bytes(80, ' ');
    std::string title = "shuffled grid, binary STL";
    bytes.replace(0, title.size(), title);
    put(bytes, uint32_t(g.corners.size() / 3));
    for (size_t i = 0; i < g.corners.size(); i += 3)
    {
        const auto &a = g.points[g.corners[i]], &b = g.points[g.corners[i + 1]], &c = g.points[g.corners[i + 2]];
        // the grid lies in z = 0: the normal is +z or -z by the winding
        double cross = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        put(bytes, 0.0f);
        put(bytes, 0.0f);
        put(bytes, cross < 0 ? -1.0f : 1.0f);
        put_point(bytes, a);
        put_point(bytes, b);
        put_point(bytes, c);
        put(bytes, uint16_t(0));
    }
    return bytes;
}

std::string glb(const grid &g)
{
    std::string bin;
    for (const auto &p : g.points)
        put_point(bin, p);
    size_t positions = bin.size();
    for (uint32_t corner : g.corners)
        put(bin, corner);
    while (bin.size() % 4 != 0)
        bin += '\0';

    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    for (size_t k = 0; k < 2; ++k)
    {
        low[k] = high[k] = float(g.points.front()[k]);
        for (const auto &p : g.points)
        {
            low[k] = std::min(low[k], float(p[k]));
            high[k] = std::max(high[k], float(p[k]));
        }
    }
    auto triple = [](const float *v)
    {
        char text[96];
        std::snprintf(text, sizeof text, "[%.9g,%.9g,%.9g]", double(v[0]), double(v[1]), double(v[2]));
        return std::string(text);
    };
    std::string json =
        R"({"asset":{"version":"2.0","generator":"make_grid"},"scene":0,"scenes":[{"nodes":[0]}],)"
        R"("nodes":[{"mesh":0,"name":"grid"}],)"
        R"("meshes":[{"name":"grid","primitives":[{"attributes":{"POSITION":0},"indices":1,"mode":4}]}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":)" +
        std::to_string(g.points.size()) + R"(,"type":"VEC3","min":)" + triple(low) + R"(,"max":)" + triple(high) +
        R"(},{"bufferView":1,"componentType":5125,"count":)" + std::to_string(g.corners.size()) +
        R"(,"type":"SCALAR"}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)" + std::to_string(positions) +
        R"(,"target":34962},{"buffer":0,"byteOffset":)" + std::to_string(positions) + R"(,"byteLength":)" +
        std::to_string(4 * g.corners.size()) + R"(,"target":34963}],"buffers":[{"byteLength":)" +
        std::to_string(bin.size()) + "}]}";
    while (json.size() % 4 != 0)
        json += ' ';

    std::string bytes;
    put(bytes, uint32_t(0x46546C67)); // "glTF"
    put(bytes, uint32_t(2));
    put(bytes, uint32_t(12 + 8 + json.size() + 8 + bin.size()));
    put(bytes, uint32_t(json.size()));
    put(bytes, uint32_t(0x4E4F534A)); // "JSON"
    bytes += json;
    put(bytes, uint32_t(bin.size()));
    put(bytes, uint32_t(0x004E4942)); // "BIN\0"
    bytes += bin;
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    std::string_view path = argc >= 3 ? argv[2] : "";
    auto ends = [&](std::string_view ext) { return path.size() > ext.size() && path.ends_with(ext); };
    std::string (*writer)(const grid &) = ends(".obj")   ? obj
                                          : ends(".ply") ? ply
                                          : ends(".stl") ? stl
                                          : ends(".glb") ? glb
                                                         : nullptr;
    if (!writer)
    {
        std::fprintf(stderr, "usage: make_grid TRIANGLES OUT.obj|OUT.ply|OUT.stl|OUT.glb [SEED|rows]\n");
        return 2;
    }
    long triangles = std::strtol(argv[1], nullptr, 10);
    // seed 0 (or "rows") keeps the faces in rows
    uint32_t seed = argc > 3 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : 2024;
    std::string bytes = writer(make(triangles, seed));

    std::FILE *out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0)
    {
        std::perror(argv[2]);
        return 2;
    }
    return 0;
}
