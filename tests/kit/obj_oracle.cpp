// The differences between the two readers we mean, and how each is left out
// of the comparison:
//
// - A UTF-8 byte-order mark: tinyobjloader takes it as part of the first
//   line's keyword and drops that line. Removed from its text.
// - A backslash at the end of a line: tinyobjloader does not join the next
//   line. Its lines are joined for it.
// - A comment after data (`f 1 2 3 # top`, or glued: `f 1 2 3#top`):
//   tinyobjloader refuses the face, or takes the comment into a `g` name.
//   Cut from its text.
// - An empty index slot at the end of a corner (`f 1/ 2/ 3/`, `1/2/`,
//   `1//`): tinyobjloader reads on past the slash into the next corner, or
//   refuses the face at the line's end. The empty slots are taken from its
//   text: `1/` is `1`, `1/2/` is `1/2`.
// - A keyword glued to its name (`usemtlred`): tinyobjloader reads it as
//   `usemtl red`, the tool as a line it does not model. Taken from its text.
// - A keyword alone on its line (`g`): tinyobjloader needs a blank after it,
//   or it does not see the line. The blank is added for it.
// - A `g` line of several names: tinyobjloader joins them into one name, the
//   tool keeps each. Groups are compared for faces of one name or none.
// - An `o` line: tinyobjloader's group is the last `g` or `o` name, the
//   tool keeps the two apart. Groups are compared for faces before any `o`.
// - A material name with blanks: tinyobjloader takes its first word; without
//   a material file naming it, it has no material at all. Materials are
//   compared where tinyobjloader found one, of a name with no blanks.
// - Numbers: tinyobjloader adds a number's digits one by one, so it is off by
//   a few units in the last place past three decimals, and reads nan, inf
//   and exponents beyond a double as 0 or inf. See point_match.
// - A face of more than 255 corners: tinyobjloader counts corners in a
//   byte. Such texts are not compared.
#include "kit/obj_oracle.h"

#include <tiny_obj_loader.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>

namespace testing_support
{

namespace
{

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

// a face line's corners without their empty slots at the end: `1/` as `1`
std::string without_empty_slots(std::string_view line)
{
    std::string out;
    for (size_t at = 0; at < line.size();)
    {
        size_t end = std::min(line.find_first_of(" \t", at), line.size());
        std::string_view word = line.substr(at, end - at);
        while (word.size() > 1 && word.back() == '/')
            word.remove_suffix(1);
        out += word;
        for (at = end; at < line.size() && blank(line[at]); ++at)
            out += line[at];
    }
    return out;
}

// one line of oracle_text: comment cut, glued usemtl dropped, a face's empty
// slots taken out, a blank after a lone keyword
void add_oracle_line(std::string_view line, std::string &out)
{
    size_t start = 0;
    while (start < line.size() && blank(line[start]))
        ++start;
    if (size_t comment = line.find('#', start + 1); comment != std::string_view::npos)
        line = line.substr(0, comment);
    std::string_view keyword = line.substr(start, line.find_first_of(" \t#", start) - start);
    if (keyword.starts_with("usemtl") && keyword != "usemtl")
        return;
    if (keyword == "f")
        out += without_empty_slots(line);
    else
        out += line;
    if (line.substr(start) == keyword)
        out += ' ';
}

// Material files are read only when they are regular files: a file's
// `mtllib ../../dev/zero` must not have the reader read an endless device.
class regular_material_reader : public tinyobj::MaterialReader
{
  public:
    explicit regular_material_reader(const std::string &material_dir) : dir(material_dir), files(material_dir) {}

    bool operator()(const std::string &name, std::vector<tinyobj::material_t> *materials,
                    std::map<std::string, int> *names, std::string *warn, std::string *err) override
    {
        std::error_code ec;
        std::filesystem::file_status status = std::filesystem::status(dir + name, ec);
        if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
            return false;
        return files(name, materials, names, warn, err);
    }

  private:
    std::string dir;
    tinyobj::MaterialFileReader files;
};

} // namespace

std::string oracle_text(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // lines, joined where a backslash ends one
    std::string out, line;
    for (size_t at = 0; at < text.size();)
    {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos)
            end = text.size();
        size_t next = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        bool continued = end > at && text[end - 1] == '\\' && end < text.size();
        line.append(text.substr(at, end - at - (continued ? 1 : 0)));
        if (continued)
            line += ' ';
        else
        {
            add_oracle_line(line, out);
            if (end < text.size())
                out += '\n';
            line.clear();
        }
        at = next;
    }
    if (!line.empty())
        add_oracle_line(line, out);
    return out;
}

obj_view tool_view(const tool::mesh_file &file)
{
    obj_view view;
    for (uint32_t id = 1; id <= file.model.point_count(); ++id)
        view.points.push_back(*file.model.point(id));
    view.texcoords = file.texcoords;
    view.normals = file.normals;
    for (size_t f = 0; f < file.faces.size(); ++f)
    {
        obj_view::face face;
        for (uint32_t k = file.faces.first(f); k < file.faces.end(f); ++k)
        {
            tool::corner c = file.faces.at(k);
            face.corners.push_back({c.point, c.texcoord, c.normal});
        }
        for (uint32_t name : file.groups(f))
            face.groups.push_back(file.names[name]);
        face.after_object = file.attributes_of(f).object != 0;
        face.material = file.material(f);
        view.faces.push_back(std::move(face));
    }
    return view;
}

std::optional<obj_view> oracle_view(std::string_view text, const std::string &material_dir, std::string *error)
{
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    std::istringstream stream(oracle_text(text));
    regular_material_reader material_files(material_dir);
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &stream, &material_files,
                          /*triangulate=*/false, /*default_vcols_fallback=*/false))
    {
        if (error)
            *error = err;
        return std::nullopt;
    }

    obj_view view;
    for (size_t i = 0; i + 2 < attrib.vertices.size(); i += 3)
        view.points.push_back({attrib.vertices[i], attrib.vertices[i + 1], attrib.vertices[i + 2]});
    view.texcoords = attrib.texcoords.size() / 2;
    view.normals = attrib.normals.size() / 3;
    for (const tinyobj::shape_t &shape : shapes)
    {
        size_t at = 0;
        for (size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f)
        {
            obj_view::face face;
            face.groups.push_back(shape.name);
            int material = shape.mesh.material_ids[f];
            if (material >= 0 && size_t(material) < materials.size())
                face.material = materials[size_t(material)].name;
            for (size_t k = 0; k < shape.mesh.num_face_vertices[f]; ++k, ++at)
            {
                const tinyobj::index_t &i = shape.mesh.indices[at];
                face.corners.push_back({i.vertex_index, i.texcoord_index, i.normal_index});
            }
            view.faces.push_back(std::move(face));
        }
    }
    return view;
}

namespace
{

bool ulp_apart(double a, double b)
{
    if (a == b || (std::isnan(a) && std::isnan(b)))
        return true;
    return std::nextafter(a, b) == b;
}

bool close_as_floats(double ours, double theirs)
{
    auto is_float = [](double v)
    { return std::isfinite(v) && (v == 0 || (std::abs(v) >= FLT_MIN && std::abs(v) <= FLT_MAX)); };
    if (!is_float(ours) || !is_float(theirs))
        return true;
    return std::abs(ours - theirs) <= std::abs(ours) * 0x1p-23;
}

std::string point_text(const minihost::vec3 &p)
{
    std::ostringstream s;
    s.precision(17);
    s << p.x << " " << p.y << " " << p.z;
    return s.str();
}

} // namespace

std::vector<std::string> compare_views(const obj_view &tool, const obj_view &oracle, point_match match)
{
    std::vector<std::string> found;
    auto differ = [&](const std::string &what) { found.push_back(what); };

    for (const obj_view::face &face : tool.faces)
        if (face.corners.size() > 255)
            return found;

    if (tool.points.size() != oracle.points.size())
        differ("points: " + std::to_string(tool.points.size()) + " against " + std::to_string(oracle.points.size()));
    for (size_t i = 0; i < tool.points.size() && i < oracle.points.size(); ++i)
    {
        const minihost::vec3 &a = tool.points[i], &b = oracle.points[i];
        bool same = match == point_match::ulp
                        ? ulp_apart(a.x, b.x) && ulp_apart(a.y, b.y) && ulp_apart(a.z, b.z)
                        : close_as_floats(a.x, b.x) && close_as_floats(a.y, b.y) && close_as_floats(a.z, b.z);
        if (!same)
            differ("point " + std::to_string(i + 1) + ": " + point_text(a) + " against " + point_text(b));
    }
    if (tool.texcoords != oracle.texcoords)
        differ("texture coordinates: " + std::to_string(tool.texcoords) + " against " +
               std::to_string(oracle.texcoords));
    if (tool.normals != oracle.normals)
        differ("normals: " + std::to_string(tool.normals) + " against " + std::to_string(oracle.normals));
    if (tool.faces.size() != oracle.faces.size())
        differ("faces: " + std::to_string(tool.faces.size()) + " against " + std::to_string(oracle.faces.size()));

    for (size_t f = 0; f < tool.faces.size() && f < oracle.faces.size(); ++f)
    {
        const obj_view::face &a = tool.faces[f], &b = oracle.faces[f];
        std::string which = "face " + std::to_string(f + 1) + ": ";
        if (a.corners != b.corners)
            differ(which + "corners differ");
        std::string group = a.groups.empty() ? "" : a.groups.front();
        if (a.groups.size() <= 1 && !a.after_object && group != b.groups.front())
            differ(which + "group '" + group + "' against '" + b.groups.front() + "'");
        bool material_compared = !b.material.empty() && a.material.find_first_of(" \t") == std::string::npos;
        if (material_compared && a.material != b.material)
            differ(which + "material '" + a.material + "' against '" + b.material + "'");
    }
    return found;
}

} // namespace testing_support
