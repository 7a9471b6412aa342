// What every reader makes of a mesh file and every writer edits: the file's
// bytes, its faces in the file's order as flat arrays (where each face's
// record starts, so that a writer can copy the file and change only the
// records of the faces the command replaced; its corners; the names in force
// on it), the stand-in host's mesh, and each format's own record of the
// file's layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "minihost/mesh.h"

namespace tool
{

// the stand-in host's mesh, which the tool reads into and writes from
using minihost::mesh;
using minihost::polygon;
using minihost::vec3;

// Input the tool cannot use, in words that name the file and, where known,
// the line: "grid.obj:12: face 7 refers to point 40, but the file has 20".
struct input_error : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// One corner of a face: 0-based indices into the file's v, vt and vn lists,
// -1 where the corner has none.
struct corner
{
    int point = -1;
    int texcoord = -1;
    int normal = -1;
    friend bool operator==(const corner &, const corner &) = default;
};

// How a face's corners were written, where that is not the plain form:
// which of its indices are relative to its line (`f -3 -2 -1`), and which
// slots it wrote empty (`f 1/ 2/ 3/`, `f 1/1/ 2/2/ 3/3/`: no index there).
enum written_form : uint8_t
{
    relative_points = 1,
    relative_texcoords = 2,
    relative_normals = 4,
    empty_texcoords = 8, // `1/`
    empty_normals = 16,  // `1/2/` or `1//`
};

// A face written in such a form, and how many v, vt and vn lines came
// before its line, which turns a relative index into an absolute one and back.
struct face_form
{
    uint32_t face = 0; // from 0
    uint8_t form = 0;  // written_form bits
    int points_before = 0, texcoords_before = 0, normals_before = 0;
};

// What the `g`, `o`, `usemtl` and `s` lines before a face set for it. Faces
// share one record until one of those lines changes it.
struct face_attributes
{
    uint32_t groups_begin = 0, groups_end = 0; // into mesh_file::group_names
    uint32_t object = 0;                       // a name; 0 before any `o` line
    uint32_t material = 0;                     // a name; 0 before any `usemtl` line
    uint32_t smoothing = 0;                    // 0 for none or `s off`
};

// The faces in file order, as flat arrays: face f (from 0) has the corners
// [first(f), end(f)). A face is an `f` line of three corners or more;
// shorter ones are warned of and copied as they are.
struct face_table
{
    std::vector<size_t> line_begin; // where the face's line starts in mesh_file::text
    // one more than there are faces, or empty while every face is a
    // triangle: face f then starts at corner 3f, and the large meshes,
    // which are all triangles, need neither the array nor a read of it
    std::vector<uint32_t> first_corner;
    std::vector<uint32_t> attributes; // into mesh_file::attributes
    // by corner: the point of the command's mesh (from 0; its id less one)
    std::vector<int> points;
    // by corner, or empty while the points were not welded (see weld.h):
    // the file's own vertex (from 0) each corner names, where `points`
    // holds the one point that stands for every vertex at its position
    std::vector<int> file_points;
    // by corner, or empty while no face of the file has a texture
    // coordinate (a normal): most files have none
    std::vector<int> texcoords, normals;

    size_t size() const { return attributes.size(); }
    // gives back what the arrays hold beyond their faces: a reader grows
    // them as it goes, up to twice what they need
    void shrink_to_fit()
    {
        for (auto *column : {&points, &file_points, &texcoords, &normals})
            column->shrink_to_fit();
        line_begin.shrink_to_fit();
        first_corner.shrink_to_fit();
        attributes.shrink_to_fit();
    }
    // Ends a face whose `count` corners were just added to `points` (and to
    // texcoords and normals, where kept): its record begins at `begin` in the
    // file, its attributes are `attribute`. The corners' places are written
    // out from the first face that is no triangle.
    void add_face(size_t count, size_t begin, uint32_t attribute)
    {
        if (count != 3 && first_corner.empty())
            for (uint32_t f = 0; f <= size(); ++f)
                first_corner.push_back(3 * f);
        if (!first_corner.empty())
            first_corner.push_back(uint32_t(points.size()));
        line_begin.push_back(begin);
        attributes.push_back(attribute);
    }
    uint32_t first(size_t face) const { return first_corner.empty() ? uint32_t(3 * face) : first_corner[face]; }
    uint32_t end(size_t face) const { return first_corner.empty() ? uint32_t(3 * face + 3) : first_corner[face + 1]; }
    size_t corner_count(size_t face) const { return end(face) - first(face); }
    // whether any corner has a texture coordinate or a normal
    bool attributed() const { return !texcoords.empty() || !normals.empty(); }
    // a corner as the file wrote it: its own vertex, coordinate and normal
    corner at(size_t corner_index) const
    {
        return {file_points.empty() ? points[corner_index] : file_points[corner_index],
                texcoords.empty() ? -1 : texcoords[corner_index], normals.empty() ? -1 : normals[corner_index]};
    }
    std::span<const int> points_of(size_t face) const
    {
        return std::span<const int>(points).subspan(first(face), corner_count(face));
    }
    // the corner of `face` at point number `point` (from 1, as the mesh's
    // ids), as the file wrote it, or one with point -1
    corner corner_of(size_t face, uint32_t point) const
    {
        for (uint32_t k = first(face), e = end(face); k < e; ++k)
            if (uint32_t(points[k]) + 1 == point)
                return at(k);
        return {};
    }
};

// The formats the tool reads and writes (formats.h lists their roads).
// Every one is read into a mesh_file: the faces in the file's order, their
// corners and the mesh; the writer of the same format then changes only the
// bytes of the faces the command replaced.
enum class mesh_format : uint8_t
{
    obj,
    ply,
    off,
    stl,
    gltf,
    glb,
};

// A run of faces that the format numbers by themselves: a glTF primitive's
// triangles, numbered from 0 within it. Reports name such a face by its
// part and number, "grid[0]:5" (the mesh's name, or its index when it has
// none; the primitive's index; the triangle's).
struct numbered_part
{
    size_t first_face = 0, faces = 0; // in the file's order, from 0
    std::string mesh;                 // its name, or its index when it has none
    int mesh_index = 0, primitive = 0;
};

// What a format's writer needs of the file beyond the face table (where each
// face's record lies, how its numbers are encoded): each reader keeps its own.
struct format_layout
{
    virtual ~format_layout() = default;
};

struct mesh_file
{
    std::string name; // the path, as the user gave it
    std::string text; // every byte read
    mesh_format format = mesh_format::obj;
    // the reader's own record of the file, for its writer; null for OBJ
    std::shared_ptr<const format_layout> layout;
    size_t texcoords = 0, normals = 0;
    face_table faces;
    std::vector<face_form> face_forms; // by face, of the faces not written plainly
    std::vector<face_attributes> attributes;
    std::vector<std::string> names;    // of groups, objects and materials; names[0] is no name
    std::vector<uint32_t> group_names; // the names of each `g` line, in a row
    std::vector<std::string> warnings; // one a line, for the user
    // the material files the `mtllib` lines name, as the reader took the
    // names, each once; relative to the mesh's folder
    std::vector<std::string> material_files;
    // the lines (from 1) of the `f` lines of fewer than 3 points: copied,
    // but no faces, so that the face numbers pass over them
    std::vector<size_t> skipped_face_lines;
    // the runs of faces the format numbers by themselves, in order; empty
    // where the file numbers its faces through (every format but glTF)
    std::vector<numbered_part> parts;

    // Point n (from 1) is the n-th `v` line; polygon n is face n (from 1),
    // of type FACE, its surface the face's material, none selected yet.
    // Welded (weld.h), point n is the n-th distinct position instead.
    mesh model;
    // by point of the model (from 0), once welded: the first vertex of the
    // file (from 0) at its position; empty while each vertex is a point
    std::vector<int> point_origin;
    // a vertex of the file is its position alone (STL's are): welded
    // vertices then differ in nothing a seam would show
    bool bare_vertices = false;
    bool welded() const { return !faces.file_points.empty() || !point_origin.empty(); }

    const face_attributes &attributes_of(size_t face) const { return attributes[faces.attributes[face]]; }
    std::span<const uint32_t> groups(size_t face) const
    {
        const face_attributes &a = attributes_of(face);
        return std::span<const uint32_t>(group_names).subspan(a.groups_begin, a.groups_end - a.groups_begin);
    }
    std::string_view material(size_t face) const { return names[attributes_of(face).material]; }
    std::string_view object(size_t face) const { return names[attributes_of(face).object]; }
    uint32_t smoothing(size_t face) const { return attributes_of(face).smoothing; }
    // the face's entry in face_forms, or null when it was written plainly
    const face_form *form_of(size_t face) const;
};

// Where written bytes go.
class byte_sink
{
  public:
    virtual ~byte_sink() = default;
    virtual void write(std::string_view bytes) = 0;
};

class string_sink final : public byte_sink
{
  public:
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

} // namespace tool
