// Writes a grid of about N triangles as an OBJ file, its faces in a shuffled
// order, for the whole-tool benchmarks:
//
//   make_grid TRIANGLES OUT.obj [SEED]
//
// The grid is as wide as twice its height and straddles x = 0, so that half
// its triangles lie on the command's positive side. Shuffling the faces makes
// every phase read the mesh at random, as a file from a real modeller does.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: make_grid TRIANGLES OUT.obj [SEED]\n");
        return 2;
    }
    long triangles = std::strtol(argv[1], nullptr, 10);
    uint32_t seed = argc > 3 ? uint32_t(std::strtoul(argv[3], nullptr, 10)) : 2024;
    long squares = std::max(triangles / 2, 1L);
    long rows = std::max(long(std::sqrt(double(squares) / 2.0)), 1L);
    long cols = std::max(squares / rows, 1L);

    std::FILE *out = std::fopen(argv[2], "wb");
    if (!out)
    {
        std::perror(argv[2]);
        return 2;
    }
    std::fprintf(out, "# %ld x %ld squares, two triangles each, faces shuffled (seed %u)\n", cols, rows, seed);
    for (long r = 0; r <= rows; ++r)
        for (long c = 0; c <= cols; ++c)
            std::fprintf(out, "v %.6f %.6f 0.000000\n", double(c) - double(cols) / 2, double(r));

    // each square split along its rising diagonal; points counted from 1
    auto at = [&](long c, long r) { return uint32_t(r * (cols + 1) + c + 1); };
    std::vector<uint32_t> faces;
    faces.reserve(size_t(6 * squares));
    for (long r = 0; r < rows; ++r)
        for (long c = 0; c < cols; ++c)
        {
            faces.insert(faces.end(), {at(c, r), at(c + 1, r), at(c + 1, r + 1)});
            faces.insert(faces.end(), {at(c, r), at(c + 1, r + 1), at(c, r + 1)});
        }
    std::vector<uint32_t> order(faces.size() / 3);
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));

    std::string line;
    for (uint32_t f : order)
    {
        line = "f";
        for (int k = 0; k < 3; ++k)
        {
            char number[16];
            auto end = std::to_chars(number, number + sizeof number, faces[3 * size_t(f) + size_t(k)]).ptr;
            line += ' ';
            line.append(number, end);
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
    }
    if (std::fclose(out) != 0)
    {
        std::perror(argv[2]);
        return 2;
    }
    return 0;
}
