// Which format a file is in: its extension, confirmed by its first bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tool/formats/formats.h"

namespace
{

using tool::mesh_format;

// a binary STL of n triangles whose header begins as an ASCII one does
std::string binary_stl(uint32_t n, std::string header = "solid made by an exporter")
{
    header.resize(80, ' ');
    std::string bytes = header;
    for (int i = 0; i < 4; ++i)
        bytes += char((n >> (8 * i)) & 0xff);
    return bytes + std::string(50 * size_t(n), '\0');
}

TEST(mesh_format, the_extension_names_it_and_the_bytes_confirm_it)
{
    struct format_case
    {
        const char *path;
        std::string bytes;
        mesh_format format;
    };
    const format_case cases[] = {
        {"a.obj", "v 0 0 0\n", mesh_format::obj},
        {"a.OBJ", "# made by hand\nv 0 0 0\n", mesh_format::obj},
        {"a.ply", "ply\nformat ascii 1.0\n", mesh_format::ply},
        {"a.ply", "ply\r\nformat binary_little_endian 1.0\r\n", mesh_format::ply},
        {"a.off", "OFF\n4 2 0\n", mesh_format::off},
        {"a.off", "COFF 4 2 0\n", mesh_format::off},
        {"a.off", "NOFF\n", mesh_format::off},
        {"a.stl", "solid cube\n facet normal 0 0 1\n", mesh_format::stl},
        {"a.stl", binary_stl(2), mesh_format::stl},
        {"a.stl", binary_stl(1, "made by a program that does not write solid"), mesh_format::stl},
        {"a.glb", "glTF\x02\0\0\0", mesh_format::glb},
        {"a.gltf", "{\"asset\":{\"version\":\"2.0\"}}", mesh_format::gltf},
        // no extension of a mesh format, or standard input: the bytes alone
        {"", "ply\nformat ascii 1.0\n", mesh_format::ply},
        {"", "v 0 0 0\nf 1 1 1\n", mesh_format::obj},
        {"mesh.txt", "OFF\n", mesh_format::off},
        {"mesh", "solid x\n", mesh_format::stl},
        // bytes that show no format: the reader of the one named judges them
        // (an OFF may begin with its counts; a binary STL cut short)
        {"a.off", "4 2 0\n", mesh_format::off},
        {"a.stl", binary_stl(2, "exported").substr(0, 120), mesh_format::stl},
        // a byte-order mark before the signature
        {"a.ply", "\xEF\xBB\xBFply\n", mesh_format::ply},
    };
    for (const format_case &c : cases)
        EXPECT_EQ(tool::format_of(c.path, c.bytes, c.path), c.format) << c.path << ": " << c.bytes.substr(0, 20);
}

TEST(mesh_format, an_extension_the_bytes_contradict_is_refused_by_name)
{
    struct mismatch
    {
        const char *path;
        std::string bytes;
        const char *says;
    };
    const mismatch cases[] = {
        {"a.obj", "ply\nformat ascii 1.0\n", "a.obj: the name says OBJ but the content is PLY"},
        {"a.obj", binary_stl(3), "a.obj: the name says OBJ but the content is STL"},
        {"a.ply", "v 0 0 0\n", "a.ply: the name says PLY but the content does not begin as such a file does"},
        {"a.glb", "v 0 0 0\n", "a.glb: the name says GLB but the content does not begin as such a file does"},
        {"a.stl", "OFF\n", "a.stl: the name says STL but the content is OFF"},
        {"a.glb", "{\"asset\":{}}", "a.glb: the name says GLB but the content is glTF"},
    };
    for (const mismatch &c : cases)
    {
        try
        {
            tool::format_of(c.path, c.bytes, c.path);
            ADD_FAILURE() << c.path << " was taken";
        }
        catch (const tool::input_error &e)
        {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

} // namespace
