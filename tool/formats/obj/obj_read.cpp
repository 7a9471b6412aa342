#include "tool/formats/obj/obj_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "tool/formats/obj/obj_text.h"

namespace tool
{

namespace
{

// the surface of faces with no `usemtl`: a material name has no blanks
const char *const no_material = "(no material)";

std::string line_prefix(const std::string &name, size_t line)
{
    return name + ":" + std::to_string(line) + ": ";
}

// Reads what the descriptor gives until its end. A regular file is read
// into one buffer of its size; a pipe grows the buffer as it comes. No
// mapping: a file cut short or rewritten meanwhile gives what was there,
// never a fault. A chunk with a NUL ends the reading: that is no OBJ text,
// and a device such as /dev/zero would never end.
bool read_all(int fd, std::string &text)
{
    struct stat info
    {
    };
    size_t room = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? size_t(info.st_size) + 1 : size_t(1) << 16;
    text.resize(room);
    size_t done = 0;
    for (;;)
    {
        if (done == text.size())
            text.resize(text.size() * 2);
        ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        bool binary = std::memchr(text.data() + done, 0, size_t(n)) != nullptr;
        done += size_t(n);
        if (binary)
            break;
    }
    text.resize(done);
    return true;
}

// ---- numbers

// A decimal that std::from_chars finds out of range: beyond the largest
// double it is infinite, below the smallest it is zero, as strtod has it.
double out_of_range(std::string_view digits)
{
    bool negative = digits.front() == '-';
    size_t e = digits.find_first_of("eE");
    std::string_view mantissa = digits.substr(0, e);
    long exponent = 0;
    if (e != std::string_view::npos)
    {
        std::string_view power = digits.substr(e + 1);
        bool down = !power.empty() && power.front() == '-';
        if (!power.empty() && (power.front() == '-' || power.front() == '+'))
            power.remove_prefix(1);
        for (char c : power)
            exponent = std::min(exponent * 10 + (c - '0'), 100000L);
        exponent = down ? -exponent : exponent;
    }
    // the place of the first significant digit
    size_t point = mantissa.find('.');
    size_t first = mantissa.find_first_of("123456789");
    if (point == std::string_view::npos)
        point = mantissa.size();
    long place = first < point ? long(point - first) : -long(first - point - 1);
    double huge = std::numeric_limits<double>::infinity();
    return exponent + place > 0 ? (negative ? -huge : huge) : (negative ? -0.0 : 0.0);
}

// the whole of `word` as a number; a leading + is allowed
bool to_number(std::string_view word, double &value)
{
    if (word.size() > 1 && word[0] == '+' && word[1] != '-' && word[1] != '+')
        word.remove_prefix(1);
    const char *end = word.data() + word.size();
    auto [stop, error] = std::from_chars(word.data(), end, value);
    if (stop != end || word.empty())
        return false;
    if (error == std::errc::result_out_of_range)
        value = out_of_range(word);
    else if (error != std::errc())
        return false;
    return true;
}

// the whole of `word` as an integer; a leading + is allowed
template <typename T> bool to_integer(std::string_view word, T &value)
{
    if (word.size() > 1 && word[0] == '+' && word[1] != '-' && word[1] != '+')
        word.remove_prefix(1);
    const char *end = word.data() + word.size();
    auto [stop, error] = std::from_chars(word.data(), end, value);
    return error == std::errc() && stop == end && !word.empty();
}

// ---- the reader

// an index as written, turned into a 0-based one
enum class index_read
{
    absolute,
    relative,
    bad,
};

// indices that lead before the first line of their kind, reported once the
// whole file is known, in file order with the indices beyond the last
const int before_first = -2;

index_read resolve(std::string_view word, int count, int &index)
{
    long long written = 0;
    if (!to_integer(word, written) || written == 0 || written > std::numeric_limits<int>::max() ||
        written < -(long long)std::numeric_limits<int>::max())
        return index_read::bad;
    if (written > 0)
    {
        index = int(written - 1);
        return index_read::absolute;
    }
    index = written + count >= 0 ? int(written + count) : before_first;
    return index_read::relative;
}

class reader
{
  public:
    reader(mesh_file &into, const std::string &materials) : file(into), material_dir(materials)
    {
        file.names.emplace_back();
        file.attributes.emplace_back();
    }

    void read_line(const obj_line &line);
    // the next line is the file's last and has no line end
    void last_line_unended() { unended = true; }
    void finish();

  private:
    [[noreturn]] void fail(const std::string &what) const
    {
        throw input_error(line_prefix(file.name, line_number) + what + cut_note(line_number));
    }
    // a file cut short while written ends inside a line: say so where that line is named
    std::string cut_note(size_t line) const
    {
        return unended && line == line_number ? " (the file ends in this line, with no line end: it may be incomplete)"
                                              : "";
    }
    void warn(size_t line, const std::string &what)
    {
        file.warnings.push_back("line " + std::to_string(line) + ": " + what);
    }

    void read_point(obj_fields fields);
    void read_numbers(obj_fields fields, size_t least, size_t most, const char *what);
    void read_face(obj_fields fields, size_t begin);
    void read_corner(std::string_view word, uint8_t &form);
    void read_groups(obj_fields fields);
    void read_smoothing(obj_fields fields);
    void read_material_files(obj_fields fields);
    void read_material_file(const std::string &file_name);
    bool material_file_exists(std::string_view file_name) const;
    void set_material(std::string_view name);
    uint32_t intern(std::string_view name);
    void changed() { attributes_changed = true; }

    void check_indices() const;
    void check_materials();
    void build_model();

    mesh_file &file;
    std::string material_dir;
    size_t line_number = 0;
    bool unended = false;       // the line read is the last, and has no line end
    bool data_unended = false;  // and it is a `v`, `vt`, `vn` or `f` line
    size_t unfinite_points = 0; // points with a coordinate that is nan or infinite
    size_t first_unfinite = 0;  // the line of the first

    int points = 0;
    face_attributes now;
    bool attributes_changed = false;
    std::unordered_map<std::string, uint32_t> name_ids;

    // what the final check has to look at
    int greatest_point = -1, greatest_texcoord = -1, greatest_normal = -1;
    bool before_first_seen = false;

    std::unordered_set<std::string> material_files_seen;
    std::vector<std::string> material_files_read;
    std::unordered_set<std::string> known_materials;
    std::vector<std::pair<uint32_t, size_t>> materials_used; // name, first line
    std::unordered_set<uint32_t> materials_noted;
};

uint32_t reader::intern(std::string_view name)
{
    auto [at, added] = name_ids.try_emplace(std::string(name), uint32_t(file.names.size()));
    if (added)
        file.names.emplace_back(name);
    return at->second;
}

void reader::read_line(const obj_line &line)
{
    line_number = line.number;
    obj_fields fields(line.text);
    if (!fields.more())
        return;
    std::string_view keyword = fields.word();
    data_unended = unended && (keyword == "v" || keyword == "f" || keyword == "vt" || keyword == "vn");
    switch (keyword.size() == 1 ? keyword[0] : 0)
    {
    case 'v':
        return read_point(fields);
    case 'f':
        return read_face(fields, line.begin);
    case 'g':
        return read_groups(fields);
    case 'o':
        now.object = intern(fields.rest());
        return changed();
    case 's':
        return read_smoothing(fields);
    }
    if (keyword == "vt")
    {
        read_numbers(fields, 1, 3, "cannot read this texture coordinate: expected u [v [w]] as numbers");
        ++file.texcoords;
    }
    else if (keyword == "vn")
    {
        read_numbers(fields, 3, 3, "cannot read this normal: expected x y z as numbers");
        ++file.normals;
    }
    else if (keyword == "usemtl")
        set_material(fields.rest());
    else if (keyword == "mtllib")
        read_material_files(fields);
    // anything else (lines, points, free-form geometry, keywords of other
    // programs) is not the tool's to model: it is copied as it is
}

void reader::read_point(obj_fields fields)
{
    // x y z, then w, or r g b as some programs write colours
    double value[3] = {0, 0, 0};
    size_t n = 0;
    for (; fields.more(); ++n)
    {
        double v = 0;
        if (n >= 7 || !to_number(fields.word(), v))
            fail("cannot read this point: expected x y z as numbers, then w or r g b");
        if (n < 3)
            value[n] = v;
    }
    if (n < 3)
        fail("cannot read this point: expected x y z as numbers, then w or r g b");
    if (points == std::numeric_limits<int>::max())
        fail("too many points");
    if (!std::isfinite(value[0]) || !std::isfinite(value[1]) || !std::isfinite(value[2]))
        if (unfinite_points++ == 0)
            first_unfinite = line_number;
    file.model.add_point({value[0], value[1], value[2]});
    ++points;
}

void reader::read_numbers(obj_fields fields, size_t least, size_t most, const char *what)
{
    size_t n = 0;
    for (double v = 0; fields.more(); ++n)
        if (n >= most || !to_number(fields.word(), v))
            fail(what);
    if (n < least)
        fail(what);
}

void reader::read_corner(std::string_view word, uint8_t &form)
{
    face_table &faces = file.faces;
    // v, v/vt, v//vn or v/vt/vn; a slot left empty at the end (`1/`, `1/2/`,
    // `1//`) has no index, and the face's form keeps that it was written so
    size_t slash = word.find('/');
    std::string_view parts[3] = {word.substr(0, slash), {}, {}};
    size_t count = 1;
    if (slash != std::string_view::npos)
    {
        std::string_view rest = word.substr(slash + 1);
        size_t second = rest.find('/');
        parts[1] = rest.substr(0, second);
        count = 2;
        if (second != std::string_view::npos)
            parts[2] = rest.substr(second + 1), count = 3;
    }
    if (parts[0].empty())
        fail("cannot read this face: an index is 0 or not a number");
    if (count == 2 && parts[1].empty())
        form |= empty_texcoords;
    if (count == 3 && parts[2].empty())
        form |= empty_normals;

    const int counts[3] = {points, int(file.texcoords), int(file.normals)};
    int index[3] = {-1, -1, -1};
    for (size_t k = 0; k < 3; ++k)
    {
        if (parts[k].empty())
            continue;
        index_read how = resolve(parts[k], counts[k], index[k]);
        if (how == index_read::bad)
            fail("cannot read this face: an index is 0 or not a number");
        if (how == index_read::relative)
            form |= uint8_t(1u << k);
        before_first_seen |= index[k] == before_first;
    }
    greatest_point = std::max(greatest_point, index[0]);
    greatest_texcoord = std::max(greatest_texcoord, index[1]);
    greatest_normal = std::max(greatest_normal, index[2]);

    size_t at = faces.points.size();
    faces.points.push_back(index[0]);
    // the texture coordinates and normals are kept from the first corner that has one
    if (index[1] != -1 || !faces.texcoords.empty())
    {
        faces.texcoords.resize(at, -1);
        faces.texcoords.push_back(index[1]);
    }
    if (index[2] != -1 || !faces.normals.empty())
    {
        faces.normals.resize(at, -1);
        faces.normals.push_back(index[2]);
    }
}

void reader::read_face(obj_fields fields, size_t begin)
{
    face_table &faces = file.faces;
    size_t first = faces.points.size();
    uint8_t form = 0;
    while (fields.more())
        read_corner(fields.word(), form);
    size_t count = faces.points.size() - first;

    if (count < 3)
    {
        warn(line_number, "a face of " + std::to_string(count) + (count == 1 ? " point" : " points") +
                              " is no polygon: copied as it is, and not counted as a face");
        file.skipped_face_lines.push_back(line_number);
        faces.points.resize(first);
        if (faces.texcoords.size() > first)
            faces.texcoords.resize(first);
        if (faces.normals.size() > first)
            faces.normals.resize(first);
        return;
    }
    if (faces.points.size() > std::numeric_limits<uint32_t>::max())
        fail("too many corners");

    if (attributes_changed)
    {
        file.attributes.push_back(now);
        attributes_changed = false;
    }
    if (form)
        file.face_forms.push_back({uint32_t(faces.size()), form, points, int(file.texcoords), int(file.normals)});
    faces.add_face(count, begin, uint32_t(file.attributes.size() - 1));
}

void reader::read_groups(obj_fields fields)
{
    now.groups_begin = uint32_t(file.group_names.size());
    while (fields.more())
        file.group_names.push_back(intern(fields.word()));
    now.groups_end = uint32_t(file.group_names.size());
    changed();
}

void reader::read_smoothing(obj_fields fields)
{
    uint32_t group = 0;
    std::string_view word = fields.more() ? fields.word() : std::string_view();
    if (word != "off" && !to_integer(word, group))
        fail("cannot read this smoothing group: expected a number or off");
    if (fields.more())
        fail("cannot read this smoothing group: expected a number or off");
    now.smoothing = group;
    changed();
}

void reader::set_material(std::string_view name)
{
    now.material = name.empty() ? 0 : intern(name);
    changed();
    if (now.material != 0 && materials_noted.insert(now.material).second)
        materials_used.emplace_back(now.material, line_number);
}

// ---- material files

// A name with blanks is one file when a file of that name is there, else
// the blanks part several names: `mtllib a.mtl b.mtl`.
void reader::read_material_files(obj_fields fields)
{
    std::string_view all = fields.rest();
    if (all.empty())
        return warn(line_number, "mtllib names no material file");
    std::vector<std::string_view> names;
    if (all.find_first_of(" \t") == std::string_view::npos || material_file_exists(all))
        names.push_back(all);
    else
        for (obj_fields words(all); words.more();)
            names.push_back(words.word());
    for (std::string_view name : names)
        if (material_files_seen.emplace(name).second)
        {
            file.material_files.emplace_back(name);
            read_material_file(file.material_files.back());
        }
}

bool reader::material_file_exists(std::string_view file_name) const
{
    struct stat info
    {
    };
    return ::stat((material_dir + std::string(file_name)).c_str(), &info) == 0;
}

// Only the names of the materials are read: the tool carries each face's
// material as its name, and tells of names the files lack.
void reader::read_material_file(const std::string &file_name)
{
    std::string path = material_dir + file_name;
    std::string where = "Material file [ " + file_name + " ]";
    // not blocking: a `mtllib` naming a pipe must not have the tool wait on it
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        if (errno == ENOENT || errno == ENOTDIR)
            return warn(line_number, where + " not found: the faces keep the names their usemtl lines give");
        return warn(line_number, where + " cannot be read: " + std::strerror(errno));
    }
    struct stat info
    {
    };
    std::string text;
    bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    bool read = regular && read_all(fd, text);
    int error = errno;
    ::close(fd);
    if (!regular)
        return warn(line_number, where + " is not a regular file; not read");
    if (!read)
        return warn(line_number, where + " cannot be read: " + std::strerror(error));

    material_files_read.push_back(file_name);
    for_each_obj_line(text,
                      [&](const obj_line &line)
                      {
                          obj_fields fields(line.text);
                          if (fields.more() && fields.word() == "newmtl")
                              known_materials.emplace(fields.rest());
                      });
}

void reader::check_materials()
{
    if (material_files_read.empty())
        return;
    std::string files;
    for (const std::string &f : material_files_read)
        files += (files.empty() ? "" : ", ") + f;
    for (const auto &[name, line] : materials_used)
        if (!known_materials.contains(file.names[name]))
            warn(line, "material '" + file.names[name] + "' is not in " + files);
}

// ---- the whole file

void reader::check_indices() const
{
    bool in_range = !before_first_seen && greatest_point < points && greatest_texcoord < int(file.texcoords) &&
                    greatest_normal < int(file.normals);
    if (in_range)
        return;

    // the first face in file order that refers beyond its lists, as it
    // would have been found line by line
    const face_table &faces = file.faces;
    auto check = [&](int index, size_t count, const char *what, size_t face)
    {
        if (index >= 0 && size_t(index) < count)
            return;
        size_t line = line_of(file.text, faces.line_begin[face]);
        std::string where = line_prefix(file.name, line);
        std::string number = std::to_string(face + 1);
        if (index < 0)
            throw input_error(where + "face " + number + " refers to a " + what + " before the first one" +
                              cut_note(line));
        throw input_error(where + "face " + number + " refers to " + what + " " + std::to_string(index + 1) +
                          ", but the file has " + std::to_string(count) + cut_note(line));
    };
    for (size_t f = 0; f < faces.size(); ++f)
        for (uint32_t k = faces.first(f); k < faces.end(f); ++k)
        {
            corner c = faces.at(k);
            check(c.point, size_t(points), "point", f);
            if (c.texcoord != -1)
                check(c.texcoord, file.texcoords, "texture coordinate", f);
            if (c.normal != -1)
                check(c.normal, file.normals, "normal", f);
        }
}

void reader::build_model()
{
    const face_table &faces = file.faces;
    std::vector<uint32_t> ids;
    for (size_t f = 0; f < faces.size(); ++f)
    {
        ids.clear();
        for (int point : faces.points_of(f))
            ids.push_back(uint32_t(point) + 1);
        std::string_view material = file.material(f);
        file.model.add_polygon(ids, POLYTYPE_FACE, material.empty() ? no_material : material, false);
    }
}

void reader::finish()
{
    check_indices();
    if (points == 0 && file.faces.size() == 0)
        throw input_error(file.name + ": no `v` or `f` lines: not an OBJ file");
    if (file.faces.size() == 0)
        throw input_error(file.name + ": no faces: the mesh is empty");
    check_materials();
    if (unfinite_points)
        warn(first_unfinite, "a coordinate that is nan or infinite (or beyond a double); " +
                                 std::to_string(unfinite_points) +
                                 (unfinite_points == 1 ? " point has one" : " points have one") +
                                 ": the faces at such points have no shape the command can judge");
    if (data_unended)
        warn(line_number, "the file ends in this line, with no line end: it may be incomplete");
    build_model();
}

} // namespace

const face_form *mesh_file::form_of(size_t face) const
{
    auto at = std::lower_bound(face_forms.begin(), face_forms.end(), face,
                               [](const face_form &r, size_t f) { return r.face < f; });
    return at != face_forms.end() && at->face == face ? &*at : nullptr;
}

mesh_file parse_obj(std::string text, std::string name, const std::string &material_dir, phase_progress *progress)
{
    mesh_file file;
    file.name = std::move(name);
    file.text = std::move(text);
    if (file.text.empty())
        throw input_error(file.name + ": the file is empty");
    if (const void *nul = std::memchr(file.text.data(), 0, file.text.size()))
        throw input_error(
            line_prefix(file.name, line_of(file.text, size_t(static_cast<const char *>(nul) - file.text.data()))) +
            "binary data: not an OBJ file");

    reader read(file, material_dir);
    // told every 256 KiB or so: a line is far shorter, and the bar needs no more
    const size_t every = size_t(1) << 18;
    size_t told = 0;
    bool ended = file.text.back() == '\n' || file.text.back() == '\r';
    obj_line_reader lines(file.text);
    for (obj_line line; lines.next(line);)
    {
        if (progress && line.begin - told >= every)
        {
            if (progress->advance(line.begin - told))
                throw run_stopped{"reading"};
            told = line.begin;
        }
        if (!ended && lines.at_end())
            read.last_line_unended();
        read.read_line(line);
    }
    if (progress && progress->advance(file.text.size() - told))
        throw run_stopped{"reading"};
    read.finish();
    return file;
}

mesh_file read_obj(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw input_error(path + (errno == ENOENT || errno == ENOTDIR
                                      ? ": no such file"
                                      : ": cannot read: " + std::string(std::strerror(errno))));
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
    {
        ::close(fd);
        throw input_error(path + ": is a directory, not an OBJ file");
    }
    std::string text;
    bool read = read_all(fd, text);
    int error = errno;
    ::close(fd);
    if (!read)
        throw input_error(path + ": cannot read: " + std::strerror(error));

    size_t slash = path.rfind('/');
    return parse_obj(std::move(text), path, slash == std::string::npos ? "" : path.substr(0, slash + 1));
}

std::string builtin_obj()
{
    // point (col, row) is the `v` line row * 4 + col + 1; each square is split
    // along its rising diagonal
    return R"(# the built-in mesh: a 3 x 2 grid of squares across x = 0, two triangles each
v -1.5 0 0
v -0.5 0 0
v 0.5 0 0
v 1.5 0 0
v -1.5 1 0
v -0.5 1 0
v 0.5 1 0
v 1.5 1 0
v -1.5 2 0
v -0.5 2 0
v 0.5 2 0
v 1.5 2 0
f 1 2 6
f 1 6 5
f 2 3 7
f 2 7 6
f 3 4 8
f 3 8 7
f 5 6 10
f 5 10 9
f 6 7 11
f 6 11 10
f 7 8 12
f 7 12 11
)";
}

} // namespace tool
