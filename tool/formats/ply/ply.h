// Reading and writing PLY files (ASCII, binary little- and big-endian) by a
// reader of our own, which keeps where each face record lies so that the
// writer changes only the index lists of the faces the command replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "minihost/mesh.h"
#include "tool/edit_trace.h"
#include "tool/formats/formats.h"
#include "tool/terminal/progress.h"

namespace tool
{

// the format's entry in the list of formats
extern const format_road ply_road;

enum class ply_type : uint8_t
{
    int8,
    uint8,
    int16,
    uint16,
    int32,
    uint32,
    float32,
    float64,
};

struct ply_property
{
    std::string name;
    ply_type type = ply_type::float32; // of the value, or of a list's values
    bool list = false;
    ply_type count_type = ply_type::uint8; // of a list's count
};

struct ply_element
{
    std::string name;
    uint64_t count = 0;
    std::vector<ply_property> properties;
};

// What the PLY writer needs of a file: how its records are encoded, and the
// face element's properties. A face's line_begin is where its record's first
// byte is (in an ASCII file, its first value).
struct ply_layout final : format_layout
{
    enum class encoding : uint8_t
    {
        ascii,
        little_endian,
        big_endian,
    };
    encoding coding = encoding::ascii;
    ply_element face;
    size_t indices = 0; // the face property that lists the corners' points
    // by face property: for a list that holds the same number of values for
    // each corner in every face of the file (texture coordinates stored per
    // face), that number; 0 for the others, which stay as they are
    std::vector<uint32_t> per_corner;
};

// the bytes a value of the type takes in a binary file
size_t ply_size(ply_type type);
bool ply_integral(ply_type type);
// an integer value of the type stored at `at` in a binary file
int64_t ply_integer_at(const char *at, ply_type type, bool big_endian);

// Reads a PLY file named `name` in messages: point n is the n-th vertex,
// face n the n-th record of the face element that has three corners or
// more. Throws input_error naming the line (ASCII) or byte offset (binary).
mesh_file parse_ply(std::string bytes, std::string name, phase_progress *progress = nullptr);

// The input's bytes with only the index lists of the replaced faces
// rewritten, in place: in a binary file the same bytes of the record, in an
// ASCII file the numbers of the record's line. Per-corner lists move with
// their corners; every other byte stays.
void write_ply(const mesh_file &input, const mesh &result, const edit_trace &edits, byte_sink &out);

} // namespace tool
