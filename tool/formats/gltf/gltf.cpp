/*
 * Reads glTF and GLB files through tinygltf into the tool's mesh file, and writes edited copies by
 * patching only the buffer bytes that edits touch. The reader walks every triangle primitive,
 * turning its positions into points and its triangles into faces tagged with names. It records
 * each primitive's first face and first point in a layout that the writer receives back through
 * the mesh file. The writer maps each replaced face to its primitive and rewrites index entries,
 * or moves vertex data when there are no indices, into copy-on-write buffer copies. It refuses
 * data that other accessors read. Edited buffers go out as a GLB's binary chunk, re-encoded data:
 * URIs or side files, with the rest of the file copied byte for byte.
 */
#include "tool/formats/gltf/gltf.h"

#include <tiny_gltf.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

namespace tool
{

namespace
{

// the surface of triangles with no material, as the OBJ reader names it
const char *const no_material = "(no material)";

// Primitives of this mode are read. A mode of -1 is taken as triangles too; any other mode is
// counted and left as it is.
const int mode_triangles = TINYGLTF_MODE_TRIANGLES;

// One primitive of mode TRIANGLES, and where its faces lie in the face table.
struct gltf_primitive
{
    // The face range is what lets the writer map a face number back to its primitive. The reader
    // pushes records in rising first_face order, which the writer's binary search relies on.
    int mesh = 0, primitive = 0;
    size_t first_face = 0, faces = 0;
    uint32_t first_point = 0; // the point (from 0) of its vertex 0
};

// What the writer needs: the model as read (its buffers' bytes) and the
// primitives of the faces. A corner's vertex within its primitive is its
// file vertex less the primitive's first point.
struct gltf_layout final : format_layout
{
    tinygltf::Model model;
    std::vector<gltf_primitive> primitives;
    // A GLB's binary buffer has an empty URI. The writer patches its edited bytes at this offset,
    // so 0 makes such a buffer unwritable.
    size_t bin_chunk = 0; // a GLB's binary chunk's first byte in the file; 0 for none
};

std::string primitive_name(const tinygltf::Model &model, int mesh, int primitive)
{
    // An unnamed mesh is named by its index, as in "mesh 2 primitive 0".
    const std::string &name = model.meshes[size_t(mesh)].name;
    return "mesh " + (name.empty() ? std::to_string(mesh) : name) + " primitive " + std::to_string(primitive);
}

std::string decompress_first(const std::string &what)
{
    return what + " is compressed, which the tool does not read: decompress the file first, e.g. with a glTF "
                  "processing tool's copy command, then run the tool on the copy";
}

// no image is decoded: the tool keeps images as bytes it does not read
bool skip_image(tinygltf::Image *, const int, std::string *, std::string *, int, int, const unsigned char *, int,
                void *)
{
    // Returning true lets loading go on without decoding anything, so images of any kind do not
    // stop a file from being read.
    return true;
}

// The default of 4 covers the 32-bit types: float, and signed or unsigned int.
size_t component_size(int type)
{
    switch (type)
    {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return 2;
    case TINYGLTF_COMPONENT_TYPE_DOUBLE:
        return 8;
    default:
        return 4;
    }
}

// Where an accessor's elements lie: element i's first byte at
// `buffer.data[first + i * stride]`, `size` bytes long.
struct element_span
{
    int buffer = -1;
    size_t first = 0, stride = 0, size = 0, count = 0;
    // the bytes from the first element's first to the last's last
    size_t end() const { return count == 0 ? first : first + (count - 1) * stride + size; }
};

// The span of accessor `index`, checked against its buffer; `what` names it
// in messages.
element_span span_of(const tinygltf::Model &model, int index, const std::string &what)
{
    const tinygltf::Accessor &a = model.accessors[size_t(index)];
    if (a.bufferView < 0 || size_t(a.bufferView) >= model.bufferViews.size())
        throw input_error(what + " has no data in a buffer");
    const tinygltf::BufferView &view = model.bufferViews[size_t(a.bufferView)];
    if (view.buffer < 0 || size_t(view.buffer) >= model.buffers.size())
        throw input_error(what + " names no buffer");
    element_span s;
    s.buffer = view.buffer;
    s.size = component_size(a.componentType) * size_t(tinygltf::GetNumComponentsInType(uint32_t(a.type)));
    // A byteStride of 0 means the elements are packed, each one right after the last.
    s.stride = view.byteStride ? view.byteStride : s.size;
    s.first = view.byteOffset + a.byteOffset;
    s.count = a.count;
    size_t buffer_size = model.buffers[size_t(view.buffer)].data.size();
    // The count is checked against buffer size / stride before end() multiplies, so a huge count
    // throws here instead of wrapping end() around.
    if (s.size == 0 || (s.count > 0 && (s.count - 1) > buffer_size / std::max<size_t>(s.stride, 1)))
        throw input_error(what + " reaches past the end of its buffer");
    // The span has to fit inside both its buffer view and the buffer's actual bytes.
    if (s.end() > view.byteOffset + view.byteLength || s.end() > model.buffers[size_t(view.buffer)].data.size())
        throw input_error(what + " reaches past the end of its buffer");
    return s;
}

// Values are little-endian. The default reads four bytes, as UNSIGNED_INT takes.
uint32_t read_index(const unsigned char *at, int type)
{
    switch (type)
    {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return at[0];
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return uint32_t(at[0]) | uint32_t(at[1]) << 8;
    default:
        return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    }
}

// Writes the low component_size(type) bytes of value, low byte first. A short index keeps only the
// value's low 16 bits.
void put_index(unsigned char *at, uint32_t value, int type)
{
    for (size_t k = 0; k < component_size(type); ++k)
        at[k] = uint8_t(value >> (8 * k));
}

// one component of a position, as a float (or a quantized integer,
// normalized or not)
double read_component(const unsigned char *at, int type, bool normalized)
{
    switch (type)
    {
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
    {
        float f;
        std::memcpy(&f, at, 4);
        return f;
    }
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    {
        double v = int8_t(at[0]);
        // Signed normalized values are clamped at -1 because the lowest integer over its maximum
        // falls below it: -128 / 127 is about -1.008.
        return normalized ? std::max(v / 127.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return normalized ? at[0] / 255.0 : at[0];
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    {
        double v = int16_t(uint16_t(at[0] | at[1] << 8));
        return normalized ? std::max(v / 32767.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
    {
        double v = uint16_t(at[0] | at[1] << 8);
        return normalized ? v / 65535.0 : v;
    }
    // The remaining component types are read as four-byte unsigned integers.
    default:
        return double(read_index(at, type));
    }
}

// the compression that keeps a primitive's triangles from being read, or none
const char *compression_of(const tinygltf::Model &model, const tinygltf::Primitive &p)
{
    // Draco is a primitive extension, while meshopt sits on the buffer views. So meshopt is looked
    // for on the index accessor and on each attribute accessor.
    if (p.extensions.count("KHR_draco_mesh_compression"))
        return "Draco";
    auto compressed = [&](int accessor)
    {
        if (accessor < 0 || size_t(accessor) >= model.accessors.size())
            return false;
        int view = model.accessors[size_t(accessor)].bufferView;
        return view >= 0 && size_t(view) < model.bufferViews.size() &&
               model.bufferViews[size_t(view)].extensions.count("EXT_meshopt_compression") != 0;
    };
    if (compressed(p.indices))
        return "meshopt";
    for (const auto &[name, accessor] : p.attributes)
        if (compressed(accessor))
            return "meshopt";
    return nullptr;
}

class gltf_reader
{
  public:
    gltf_reader(mesh_file &into, gltf_layout &kept) : file(into), layout(kept), model(kept.model) {}

    // Reads every primitive of every mesh, in order, into faces, points and names, then refuses a
    // model with no triangles.
    void read()
    {
        // a node names the meshes it places: its name selects them as a group's does
        std::vector<std::vector<std::string>> node_names(model.meshes.size());
        for (const tinygltf::Node &node : model.nodes)
            if (node.mesh >= 0 && size_t(node.mesh) < model.meshes.size() && !node.name.empty())
                node_names[size_t(node.mesh)].push_back(node.name);
        file.names.emplace_back();
        for (size_t m = 0; m < model.meshes.size(); ++m)
            for (size_t k = 0; k < model.meshes[m].primitives.size(); ++k)
                read_primitive(int(m), int(k), node_names[m]);
        // With no face at all, the message tells apart a model that only had other modes from one
        // with no primitive at all.
        if (file.faces.size() == 0)
            throw input_error(file.name + ": no triangles: the model holds " +
                              (skipped_modes
                                   ? std::to_string(skipped_modes) + " primitive" + (skipped_modes == 1 ? "" : "s") +
                                         " of points, lines, strips or fans only, which the tool does "
                                         "not spin"
                                   : std::string("no mesh primitive")));
        if (skipped_modes)
            file.warnings.push_back(std::to_string(skipped_modes) + " primitive" + (skipped_modes == 1 ? "" : "s") +
                                    " of points, lines, strips or fans copied unchanged: only triangles are spun");
    }

  private:
    uint32_t intern(const std::string &name)
    {
        // A name's id is its index in file.names, so repeated names, such as a material shared by
        // primitives, reuse one id.
        auto [at, added] = name_ids.try_emplace(name, uint32_t(file.names.size()));
        if (added)
            file.names.push_back(name);
        return at->second;
    }

    void read_primitive(int m, int k, const std::vector<std::string> &nodes)
    {
        const tinygltf::Primitive &p = model.meshes[size_t(m)].primitives[size_t(k)];
        std::string named = file.name + ": " + primitive_name(model, m, k);
        if (p.mode != mode_triangles && p.mode != -1)
        {
            ++skipped_modes;
            return;
        }
        // Compressed data has no plain bytes behind its accessors, so reading stops with advice to
        // decompress first.
        if (const char *compression = compression_of(model, p))
            throw input_error(decompress_first(named + " (" + compression + ")"));
        auto position = p.attributes.find("POSITION");
        if (position == p.attributes.end() || position->second < 0 ||
            size_t(position->second) >= model.accessors.size())
            throw input_error(named + " has no POSITION accessor");
        const tinygltf::Accessor &pa = model.accessors[size_t(position->second)];
        element_span ps = span_of(model, position->second, named + " POSITION");
        if (pa.type != TINYGLTF_TYPE_VEC3)
            throw input_error(named + " POSITION is no VEC3");

        // first_point is the point count before this primitive's positions are added. The writer
        // later subtracts it to get back to the primitive's own vertex numbers.
        gltf_primitive record{m, k, file.faces.size(), 0, uint32_t(file.model.point_count())};
        const std::vector<unsigned char> &pdata = model.buffers[size_t(ps.buffer)].data;
        size_t csize = component_size(pa.componentType);
        // Every position element becomes a point, whether or not a triangle uses it, so point
        // numbers and vertex numbers differ by first_point alone.
        for (size_t v = 0; v < ps.count; ++v)
        {
            const unsigned char *at = pdata.data() + ps.first + v * ps.stride;
            file.model.add_point({read_component(at, pa.componentType, pa.normalized),
                                  read_component(at + csize, pa.componentType, pa.normalized),
                                  read_component(at + 2 * csize, pa.componentType, pa.normalized)});
        }

        std::vector<uint32_t> vertices;
        // Indices are read as stored, and a sparse accessor's replacements are laid over them.
        // Without indices, vertices 0, 1, 2 form triangle 0, then 3, 4, 5 form triangle 1, and so
        // on.
        if (p.indices >= 0)
        {
            if (size_t(p.indices) >= model.accessors.size())
                throw input_error(named + " names no index accessor");
            const tinygltf::Accessor &ia = model.accessors[size_t(p.indices)];
            if (ia.type != TINYGLTF_TYPE_SCALAR || (ia.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
                                                    ia.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
                                                    ia.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))
                throw input_error(named + " indices are no unsigned bytes, shorts or ints, one a vertex");
            element_span is = span_of(model, p.indices, named + " indices");
            const std::vector<unsigned char> &idata = model.buffers[size_t(is.buffer)].data;
            vertices.resize(is.count);
            for (size_t i = 0; i < is.count; ++i)
                vertices[i] = read_index(idata.data() + is.first + i * is.stride, ia.componentType);
            if (ia.sparse.isSparse)
                apply_sparse(ia, vertices, named);
        }
        else
        {
            vertices.resize(ps.count);
            for (size_t v = 0; v < ps.count; ++v)
                vertices[v] = uint32_t(v);
        }

        // the names the faces carry: the mesh's, the primitive's, the nodes'
        face_attributes a;
        // The face's groups are the range [groups_begin, groups_end) of group_names: the mesh's
        // name if it has one, the primitive's name, then each name of a node that places the mesh.
        a.groups_begin = uint32_t(file.group_names.size());
        const std::string &mesh_name = model.meshes[size_t(m)].name;
        if (!mesh_name.empty())
            file.group_names.push_back(intern(mesh_name));
        file.group_names.push_back(intern(primitive_name(model, m, k)));
        for (const std::string &node : nodes)
            file.group_names.push_back(intern(node));
        a.groups_end = uint32_t(file.group_names.size());
        if (p.material >= 0 && size_t(p.material) < model.materials.size())
            a.material =
                intern(model.materials[size_t(p.material)].name.empty() ? "material " + std::to_string(p.material)
                                                                        : model.materials[size_t(p.material)].name);
        uint32_t attributes = uint32_t(file.attributes.size());
        file.attributes.push_back(a);
        // A material id of 0 is the reserved entry, so such faces share the no_material surface.
        std::string_view surface = a.material ? std::string_view(file.names[a.material]) : no_material;

        uint32_t ids[3];
        // Only whole triangles are read: seven indices make two triangles, and the seventh index
        // is ignored.
        for (size_t t = 0; t + 3 <= vertices.size(); t += 3)
        {
            for (size_t c = 0; c < 3; ++c)
            {
                if (vertices[t + c] >= ps.count)
                    throw input_error(named + " triangle " + std::to_string(t / 3) + " refers to vertex " +
                                      std::to_string(vertices[t + c]) + ", but it has " + std::to_string(ps.count));
                // Point ids given to the mesh count from 1, while faces.points keeps them from 0.
                // With first_point 100 and vertex 5, the id is 106 and 105 is stored.
                ids[c] = record.first_point + vertices[t + c] + 1;
                file.faces.points.push_back(int(ids[c]) - 1);
            }
            file.faces.line_begin.push_back(0);
            file.faces.attributes.push_back(attributes);
            file.model.add_polygon(std::span<const uint32_t>(ids, 3), POLYTYPE_FACE, surface, false);
        }
        // The parts record the same face range as the layout's record, with the mesh's name or
        // index and its place in the model.
        record.faces = file.faces.size() - record.first_face;
        layout.primitives.push_back(record);
        file.parts.push_back(
            {record.first_face, record.faces, mesh_name.empty() ? std::to_string(m) : mesh_name, m, k});
    }

    // Sparse indices and values are read as packed components with no stride. An index at or
    // beyond the dense count is skipped instead of growing the vector.
    void apply_sparse(const tinygltf::Accessor &a, std::vector<uint32_t> &values, const std::string &named)
    {
        auto part = [&](int view, size_t offset, int type, size_t count, const char *what)
        {
            if (view < 0 || size_t(view) >= model.bufferViews.size())
                throw input_error(named + " sparse " + what + " names no buffer view");
            const tinygltf::BufferView &v = model.bufferViews[size_t(view)];
            const std::vector<unsigned char> &data = model.buffers[size_t(v.buffer)].data;
            size_t first = v.byteOffset + offset;
            // Both parts are bounds-checked against their buffer before any read.
            if (first + count * component_size(type) > data.size())
                throw input_error(named + " sparse " + what + " reach past the end of their buffer");
            std::vector<uint32_t> out(count);
            for (size_t i = 0; i < count; ++i)
                out[i] = read_index(data.data() + first + i * component_size(type), type);
            return out;
        };
        size_t count = size_t(a.sparse.count);
        std::vector<uint32_t> at = part(a.sparse.indices.bufferView, size_t(a.sparse.indices.byteOffset),
                                        a.sparse.indices.componentType, count, "indices");
        std::vector<uint32_t> to =
            part(a.sparse.values.bufferView, size_t(a.sparse.values.byteOffset), a.componentType, count, "values");
        for (size_t i = 0; i < count; ++i)
            if (at[i] < values.size())
                values[at[i]] = to[i];
    }

    mesh_file &file;
    gltf_layout &layout;
    tinygltf::Model &model;
    std::map<std::string, uint32_t> name_ids;
    size_t skipped_modes = 0;
};

// A file the model names is looked for beside it alone, never in the
// current folder as the loader would look next.
bool exists_beside(const std::string &path, void *folder)
{
    // The folder prefix ends in '/'. A path is accepted only below that folder, so the loader's
    // fallback to the current folder finds nothing.
    const std::string &beside = *static_cast<const std::string *>(folder);
    return path.starts_with(beside) && tinygltf::FileExists(path, nullptr);
}

// The JSON of a `.gltf`, or of a GLB's first chunk.
std::string_view json_of(mesh_format format, std::string_view bytes)
{
    if (format != mesh_format::glb)
        return bytes;
    // A GLB's header is 12 bytes and its first chunk header 8 more. The JSON length is the
    // little-endian word at offset 12, and its text starts at byte 20; substr clips a length past
    // the end.
    if (bytes.size() < 20)
        return {};
    uint32_t length = 0;
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | uint8_t(bytes[12 + size_t(i)]);
    return bytes.substr(20, length);
}

// The first primitive whose triangles are compressed, named with its
// compression, when the loader could not read the file: it stops at the
// accessors such a primitive leaves without data.
std::string compressed_primitive(std::string_view json)
{
    // Parsing with exceptions off yields a discarded value on bad JSON, which is no object, so the
    // search returns an empty string.
    nlohmann::json model = nlohmann::json::parse(json, nullptr, false);
    if (!model.is_object() || !model.contains("meshes") || !model["meshes"].is_array())
        return {};
    // A Draco primitive is named exactly. meshopt shows only in the model's extension lists, so it
    // is reported as a buffer. An empty result means neither kind was found.
    bool meshopt = false;
    for (const char *list : {"extensionsUsed", "extensionsRequired"})
        if (model.contains(list) && model[list].is_array())
            for (const nlohmann::json &name : model[list])
                meshopt |= name == "EXT_meshopt_compression";
    for (size_t m = 0; m < model["meshes"].size(); ++m)
    {
        const nlohmann::json &mesh = model["meshes"][m];
        if (!mesh.is_object() || !mesh.contains("primitives") || !mesh["primitives"].is_array())
            continue;
        std::string name =
            mesh.contains("name") && mesh["name"].is_string() ? mesh["name"].get<std::string>() : std::to_string(m);
        for (size_t k = 0; k < mesh["primitives"].size(); ++k)
        {
            const nlohmann::json &p = mesh["primitives"][k];
            if (p.is_object() && p.contains("extensions") && p["extensions"].is_object() &&
                p["extensions"].contains("KHR_draco_mesh_compression"))
                return "mesh " + name + " primitive " + std::to_string(k) + " (Draco)";
        }
    }
    return meshopt ? "a buffer (meshopt)" : "";
}

// the first byte of a GLB's binary chunk, or 0 when it has none
size_t glb_bin_chunk(std::string_view bytes)
{
    // Reads a little-endian word, or 0 past the end. That makes a truncated header fail the
    // chunk-type test below.
    auto word = [&](size_t at)
    {
        return at + 4 > bytes.size()
                   ? 0u
                   : uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
                         uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    // The second chunk's 8-byte header starts where the JSON ends: its length comes first, then
    // its type. The data begins after that header.
    size_t json_end = 20 + size_t(word(12));
    if (json_end + 8 > bytes.size() || word(json_end + 4) != 0x004E4942) // "BIN\0"
        return 0;
    return json_end + 8;
}

} // namespace

mesh_file parse_gltf(mesh_format format, std::string bytes, std::string name, const std::string &folder,
                     phase_progress *progress)
{
    mesh_file file;
    file.name = std::move(name);
    file.format = format;
    auto layout = std::make_shared<gltf_layout>();
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(skip_image, nullptr);
    std::string error, warning;
    // Trailing slashes are trimmed but a lone "/" is kept: "models//" becomes "models" with prefix
    // "models/", and "/" stays "/".
    std::string base = folder.empty() ? "." : folder;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string beside = base.back() == '/' ? base : base + "/";
    // The pointer to beside is passed as the callbacks' user data, which exists_beside reads back;
    // beside has to outlive the load.
    loader.SetFsCallbacks(
        {exists_beside, tinygltf::ExpandFilePath, tinygltf::ReadWholeFile, tinygltf::WriteWholeFile, &beside});
    bool ok =
        format == mesh_format::glb
            ? loader.LoadBinaryFromMemory(&layout->model, &error, &warning,
                                          reinterpret_cast<const unsigned char *>(bytes.data()), unsigned(bytes.size()),
                                          base)
            : loader.LoadASCIIFromString(&layout->model, &error, &warning, bytes.data(), unsigned(bytes.size()), base);
    if (!ok)
    {
        // A failed load of compressed data is reported as such, ahead of the loader's own message.
        // Its error is then trimmed and its newlines turned to ';' so it fits on one line.
        if (std::string compressed = compressed_primitive(json_of(format, bytes)); !compressed.empty())
            throw input_error(file.name + ": " + decompress_first(compressed));
        while (!error.empty() && (error.back() == '\n' || error.back() == ' '))
            error.pop_back();
        for (char &c : error)
            if (c == '\n')
                c = ';';
        throw input_error(file.name + ": not a glTF 2.0 file the tool can read: " +
                          (error.empty() ? std::string("no reason given") : error));
    }
    if (format == mesh_format::glb)
        layout->bin_chunk = glb_bin_chunk(bytes);
    // The original bytes are kept in the mesh file because the writer copies everything it does
    // not patch from them.
    file.text = std::move(bytes);
    gltf_reader(file, *layout).read();
    // Progress is reported in one step after parsing, since the loader gives no partial progress.
    if (progress)
        progress->reach(file.text.size(), file.text.size());
    // The layout is handed over last, after the reader has filled it through its reference.
    file.layout = std::move(layout);
    return file;
}

namespace
{

// The edited copies of the buffers, made when a spin first changes one.
class buffer_edit
{
  public:
    // One empty slot per buffer; at makes a copy of a buffer on its first write, so untouched
    // buffers are never copied.
    explicit buffer_edit(const tinygltf::Model &m) : model(m), edited(m.buffers.size()) {}

    unsigned char *at(int buffer, size_t offset)
    {
        std::unique_ptr<std::vector<unsigned char>> &copy = edited[size_t(buffer)];
        if (!copy)
            copy = std::make_unique<std::vector<unsigned char>>(model.buffers[size_t(buffer)].data);
        return copy->data() + offset;
    }
    // Null means the buffer was never written, which write_gltf takes as "leave this buffer as it
    // is".
    const std::vector<unsigned char> *of(size_t buffer) const { return edited[buffer].get(); }

  private:
    const tinygltf::Model &model;
    std::vector<std::unique_ptr<std::vector<unsigned char>>> edited;
};

// the accessors a primitive reads for its vertices: its attributes and its
// morph targets'
std::vector<int> vertex_accessors(const tinygltf::Primitive &p)
{
    // Morph targets are included because moving a vertex without indices has to move its target
    // deltas with it.
    std::vector<int> all;
    for (const auto &[name, accessor] : p.attributes)
        all.push_back(accessor);
    for (const auto &target : p.targets)
        for (const auto &[name, accessor] : target)
            all.push_back(accessor);
    return all;
}

// Whether the bytes of accessor `own` (at `span`) are read by another
// accessor, or `own` by another primitive. The vertex accessors of its own
// primitive move with it when `moved_together`; accessors interleaved in
// one view with one stride share no byte unless their elements overlap.
bool shared(const tinygltf::Model &model, int own, const element_span &span, const gltf_primitive &record,
            bool moved_together)
{
    std::vector<int> together;
    if (moved_together)
        together = vertex_accessors(model.meshes[size_t(record.mesh)].primitives[size_t(record.primitive)]);
    const tinygltf::Accessor &mine = model.accessors[size_t(own)];
    for (size_t m = 0; m < model.meshes.size(); ++m)
        for (size_t k = 0; k < model.meshes[m].primitives.size(); ++k)
        {
            if (int(m) == record.mesh && int(k) == record.primitive)
                continue;
            const tinygltf::Primitive &p = model.meshes[m].primitives[k];
            // Another primitive that uses this same accessor for indices or attributes would see
            // the edit, so that counts as shared.
            if (p.indices == own)
                return true;
            for (const auto &[name, accessor] : p.attributes)
                if (accessor == own)
                    return true;
        }
    // Any other accessor on the same buffer whose byte range overlaps counts as shared. When
    // moved_together holds, this primitive's own vertex accessors are left out because they move
    // in step.
    for (size_t a = 0; a < model.accessors.size(); ++a)
    {
        if (int(a) == own || std::find(together.begin(), together.end(), int(a)) != together.end())
            continue;
        const tinygltf::Accessor &other = model.accessors[a];
        if (other.bufferView < 0 || size_t(other.bufferView) >= model.bufferViews.size())
            continue;
        const tinygltf::BufferView &view = model.bufferViews[size_t(other.bufferView)];
        if (view.buffer != span.buffer)
            continue;
        size_t first = view.byteOffset + other.byteOffset;
        size_t size =
            component_size(other.componentType) * size_t(tinygltf::GetNumComponentsInType(uint32_t(other.type)));
        size_t stride = view.byteStride ? view.byteStride : size;
        size_t end = other.count == 0 ? first : first + (other.count - 1) * stride + size;
        // The ranges are half-open, so accessors that only touch end to start do not overlap.
        if (first >= span.end() || span.first >= end)
            continue;
        // interleaved: each element of the one within the other's gaps
        if (other.bufferView == mine.bufferView && view.byteStride && view.byteStride == span.stride &&
            other.count == mine.count)
        {
            // Interleaved accessors are compared by their offset within one stride. With stride
            // 24, positions at 0 of size 12 and normals at 12 of size 12 do not overlap, since 0 +
            // 12 <= 12.
            size_t at = other.byteOffset % span.stride, mine_at = mine.byteOffset % span.stride;
            if ((at + size <= mine_at || mine_at + span.size <= at) && at + size <= span.stride &&
                mine_at + span.size <= span.stride)
                continue;
        }
        return true;
    }
    return false;
}

class gltf_writer
{
  public:
    // buffers starts with a null slot per buffer of the model.
    gltf_writer(const mesh_file &in, const gltf_layout &l) : input(in), layout(l), model(l.model), buffers(l.model) {}

    // Rewrites each replaced face's three corners in its primitive's data. Its partner is found
    // through the trace, because a spun triangle takes corners from both faces of its pair.
    void apply(const mesh &result, const edit_trace &edits)
    {
        const face_table &faces = input.faces;
        for (const edit_trace::replacement &r : edits.replaced)
        {
            // A removed number outside the input's faces, 0 or past the table, has no triangle
            // slot and is passed over.
            if (r.removed < 1 || r.removed > faces.size())
                continue;
            size_t f = r.removed - 1;
            const polygon *added = r.added ? result.find(r.added) : nullptr;
            if (!added || added->points().size() != 3)
                throw std::logic_error("a glTF triangle replaced by no triangle");
            // Without a valid partner, the face looks only at its own corners.
            size_t partner = r.partner >= 1 && r.partner <= faces.size() ? r.partner - 1 : f;
            const gltf_primitive &record = primitive_of(f);
            // t is the face's triangle index within its primitive, so slot 3t + c addresses its
            // corner c.
            size_t t = f - record.first_face;
            for (size_t c = 0; c < 3; ++c)
                place(record, t, c, vertex_of(f, partner, added->points()[c]));
        }
        // A glTF triangle can only be rewritten in the slot of one it replaced; a new polygon with
        // no slot is a logic error.
        if (!edits.unplaced.empty())
            throw std::logic_error("a glTF triangle added with no slot");
    }

    const buffer_edit &edited() const { return buffers; }

  private:
    const gltf_primitive &primitive_of(size_t face) const
    {
        // With first faces 0, 10 and 25, face 12's upper bound is the record starting at 25, and
        // the one before it, starting at 10, holds the face.
        auto after = std::upper_bound(layout.primitives.begin(), layout.primitives.end(), face,
                                      [](size_t f, const gltf_primitive &p) { return f < p.first_face; });
        return *(after - 1);
    }

    // the vertex a new corner at point `id` takes: its own face's corner
    // there, or its partner's
    uint32_t vertex_of(size_t own, size_t partner, uint32_t id) const
    {
        for (size_t face : {own, partner})
            for (uint32_t k = input.faces.first(face), e = input.faces.end(face); k < e; ++k)
                if (uint32_t(input.faces.points[k]) + 1 == id)
                    return uint32_t(input.faces.at(k).point) - primitive_of(face).first_point;
        throw std::logic_error("a new corner at a point of neither face");
    }

    void refuse(const gltf_primitive &record, const std::string &why) const
    {
        throw input_error(input.name + ": " + primitive_name(model, record.mesh, record.primitive) + ": " + why +
                          "; nothing written");
    }

    // What a primitive's edits write, checked once for its first edit: the
    // index data, or the data of each vertex accessor.
    struct target
    {
        element_span span;
        int component_type = 0;
    };
    struct primitive_edit
    {
        const gltf_primitive *record = nullptr;
        bool indexed = false;
        std::vector<target> targets;
    };

    const primitive_edit &edit_of(const gltf_primitive &record)
    {
        // The checks run once per run of consecutive edits in one primitive. Returning to a
        // primitive repeats the cheap part, while check_alone's map remembers the sharing results.
        if (current.record == &record)
            return current;
        current = {&record, false, {}};
        const tinygltf::Primitive &p = model.meshes[size_t(record.mesh)].primitives[size_t(record.primitive)];
        std::string named = primitive_name(model, record.mesh, record.primitive);
        // With indices, only the index data changes, so only it needs to be free of other readers.
        // Its sparse form has no place to write back to.
        if (p.indices >= 0)
        {
            const tinygltf::Accessor &a = model.accessors[size_t(p.indices)];
            if (a.sparse.isSparse)
                refuse(record, "its indices are a sparse accessor, which a spin cannot rewrite in place");
            element_span s = span_of(model, p.indices, named + " indices");
            check_alone(record, p.indices, s, "index data", false);
            current.indexed = true;
            current.targets.push_back({s, a.componentType});
            return current;
        }
        // Without indices, every attribute and morph target is rewritten, so each is checked with
        // its siblings allowed to overlap it.
        auto add = [&](const std::string &what, int accessor)
        {
            if (accessor < 0 || size_t(accessor) >= model.accessors.size())
                return;
            if (model.accessors[size_t(accessor)].sparse.isSparse)
                refuse(record, what + " is a sparse accessor, whose values a spin cannot move in place");
            element_span s = span_of(model, accessor, named + " " + what);
            check_alone(record, accessor, s, what + " data", true);
            current.targets.push_back({s, model.accessors[size_t(accessor)].componentType});
        };
        for (const auto &[name, accessor] : p.attributes)
            add(name, accessor);
        for (size_t k = 0; k < p.targets.size(); ++k)
            for (const auto &[name, accessor] : p.targets[k])
                add("morph target " + std::to_string(k) + " " + name, accessor);
        return current;
    }

    // corner c of triangle t of the primitive becomes vertex v
    void place(const gltf_primitive &record, size_t t, size_t c, uint32_t v)
    {
        const primitive_edit &edit = edit_of(record);
        // Example: triangle 2, corner 1 is slot 7, the index written at first + 7 * stride.
        size_t slot = 3 * t + c;
        if (edit.indexed)
        {
            const target &index = edit.targets.front();
            put_index(buffers.at(index.span.buffer, index.span.first + slot * index.span.stride), v,
                      index.component_type);
            return;
        }
        // without indices the vertex at slot 3t + c takes vertex v's values
        // of every attribute and every morph target
        if (slot == v)
            return;
        for (const target &data : edit.targets)
        {
            const element_span &s = data.span;
            // The source is the original buffer, not the edited copy, so a vertex already
            // overwritten earlier in this write still gives its old values.
            const unsigned char *from = model.buffers[size_t(s.buffer)].data.data() + s.first + v * s.stride;
            std::memcpy(buffers.at(s.buffer, s.first + slot * s.stride), from, s.size);
        }
    }

    void check_alone(const gltf_primitive &record, int accessor, const element_span &s, const std::string &what,
                     bool moved_together)
    {
        // The sharing answer is cached per accessor, because shared scans every accessor of the
        // model.
        auto [at, added] = checked.try_emplace(accessor, false);
        if (added)
            at->second = shared(model, accessor, s, record, moved_together);
        if (at->second)
            refuse(record, "its " + what +
                               " is read by another accessor or primitive too, which a spin in place "
                               "would change as well");
    }

    const mesh_file &input;
    const gltf_layout &layout;
    const tinygltf::Model &model;
    buffer_edit buffers;
    std::map<int, bool> checked;
    primitive_edit current;
};

const char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each 3 bytes become 4 digits, and a short last group is padded with '=': 4 bytes make 8
// characters, the last two '='.
std::string base64(const std::vector<unsigned char> &bytes)
{
    std::string out;
    // The reserve is the padded length, 4 characters per started group of 3 bytes.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        uint32_t n = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            n |= bytes[i + 2];
        out += base64_digits[n >> 18 & 63];
        out += base64_digits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? base64_digits[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? base64_digits[n & 63] : '=';
    }
    return out;
}

} // namespace

std::vector<side_file> write_gltf(const mesh_file &input, const mesh &result, const edit_trace &edits, byte_sink &out)
{
    // The layout must be the one parse_gltf stored. A reference dynamic_cast throws std::bad_cast
    // on any other layout.
    const gltf_layout &layout = dynamic_cast<const gltf_layout &>(*input.layout);
    gltf_writer writer(input, layout);
    writer.apply(result, edits);

    // the file's bytes go out as they are but for these, in the order of their place
    struct patch
    {
        size_t at, length;
        std::string_view bytes;
    };
    std::vector<patch> patches;
    std::vector<std::string> encoded; // the data: URIs' new base64 texts
    // Patches keep string_views into encoded, which gets at most one string per buffer, so
    // reserving that many keeps it from reallocating.
    encoded.reserve(layout.model.buffers.size());
    const std::string &text = input.text;
    std::vector<side_file> sides;
    const tinygltf::Model &model = layout.model;
    for (size_t b = 0; b < model.buffers.size(); ++b)
    {
        const std::vector<unsigned char> *edited = writer.edited().of(b);
        if (!edited)
            continue;
        const std::string &uri = model.buffers[b].uri;
        // A buffer with no URI is the GLB's binary chunk. Its edited copy has the original's size
        // and overwrites the chunk data in place.
        if (uri.empty())
        {
            // a GLB's own binary chunk
            if (input.format != mesh_format::glb || layout.bin_chunk == 0 ||
                layout.bin_chunk + edited->size() > text.size())
                throw input_error(input.name + ": buffer " + std::to_string(b) + " has no place in the file");
            patches.push_back({layout.bin_chunk, edited->size(),
                               std::string_view(reinterpret_cast<const char *>(edited->data()), edited->size())});
        }
        else if (uri.starts_with("data:"))
        {
            // the data inside the JSON: its base64 text written anew, the same length
            size_t comma = uri.find(',');
            // The URI is looked up as a quoted JSON string. A URI written with escapes in the file
            // is not found and is refused.
            size_t at = text.find("\"" + uri + "\"");
            if (comma == std::string::npos || at == std::string::npos)
                throw input_error(input.name + ": buffer " + std::to_string(b) +
                                  " is a data: URI the tool cannot find as written in the JSON");
            const std::string &data = encoded.emplace_back(base64(*edited));
            // Moves past the opening quote and the URI's prefix up to and including the comma, to
            // where the base64 text starts.
            at += 1 + comma + 1;
            // a GLB's JSON chunk keeps its length
            if (input.format == mesh_format::glb && data.size() != uri.size() - comma - 1)
                throw input_error(input.name + ": buffer " + std::to_string(b) +
                                  " is a data: URI of another base64 form than the tool writes; nothing written");
            patches.push_back({at, uri.size() - comma - 1, data});
        }
        else
            sides.push_back({uri, std::string(edited->begin(), edited->end())});
    }
    // Patches are sorted by offset so the file is streamed in one pass. Each gap between them is
    // copied from the original text.
    std::sort(patches.begin(), patches.end(), [](const patch &a, const patch &b) { return a.at < b.at; });
    size_t copied = 0;
    for (const patch &p : patches)
    {
        out.write(std::string_view(text).substr(copied, p.at - copied));
        out.write(p.bytes);
        copied = p.at + p.length;
    }
    out.write(std::string_view(text).substr(copied));
    return sides;
}

std::vector<std::string> gltf_external_files(const mesh_file &input)
{
    const gltf_layout &layout = dynamic_cast<const gltf_layout &>(*input.layout);
    std::vector<std::string> uris;
    // Skips inline data, absolute paths and URIs with a scheme, none of which lie beside the
    // model. Duplicates are kept once, in order of first appearance.
    auto add = [&](const std::string &uri)
    {
        if (uri.empty() || uri.starts_with("data:") || uri.front() == '/' || uri.find("://") != std::string::npos)
            return;
        if (std::find(uris.begin(), uris.end(), uri) == uris.end())
            uris.push_back(uri);
    };
    for (const tinygltf::Buffer &buffer : layout.model.buffers)
        add(buffer.uri);
    for (const tinygltf::Image &image : layout.model.images)
        add(image.uri);
    return uris;
}

std::string uri_path(const std::string &uri)
{
    auto digit = [](char c)
    {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    std::string path;
    // Each %XX with two hex digits becomes one byte: "tex%20a.png" becomes "tex a.png". A '%'
    // without two hex digits after it is kept as written.
    for (size_t i = 0; i < uri.size(); ++i)
        if (uri[i] == '%' && i + 2 < uri.size() && digit(uri[i + 1]) >= 0 && digit(uri[i + 2]) >= 0)
        {
            path += char(digit(uri[i + 1]) * 16 + digit(uri[i + 2]));
            i += 2;
        }
        else
            path += uri[i];
    return path;
}

} // namespace tool
