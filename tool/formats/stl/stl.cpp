/*
 * Reads an STL file, binary or ASCII, into a mesh_file and writes one back by copying the input's
 * bytes with only the replaced facets' records rewritten. parse_stl picks the reader with ascii();
 * either reader adds three model points and one face of three corners per facet, and records in an
 * stl_layout where each facet's numbers lie (binary records sit at fixed offsets, ASCII ones are
 * noted as text spans). parse_stl then adds one triangle per facet on point ids 3f+1 to 3f+3.
 * write_stl needs that same layout and the same text: it casts the layout back, walks the facets
 * in file order and splices new bytes over the spans of each replaced one.
 */
#include "tool/formats/stl/stl.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "tool/formats/gathered_writes.h"

namespace tool
{

namespace
{

// the surface of every facet: STL has no materials
const char *const no_material = "(no material)";

// 84 is the 80-byte header plus the 4-byte triangle count; 50 is a record's 12-byte normal, 36
// bytes of vertices and 2 attribute bytes.
const size_t header_size = 84, record_size = 50;

// Where each facet lies: a binary one at 84 + 50 n; an ASCII one's normal
// and each vertex's coordinates as spans of the text (the keywords, blanks
// and line ends around them stay).
struct stl_layout final : format_layout
{
    using span = std::pair<size_t, size_t>; // [begin, end) in mesh_file::text
    // Chooses write_stl's branch; for a binary file the two span tables stay empty.
    bool binary = false;
    std::vector<span> normal_numbers; // by facet (ASCII)
    std::vector<span> vertex_numbers; // by corner (ASCII)
};

// Little-endian: the byte at `at` is the lowest, so 01 00 00 00 reads as 1. The caller makes sure
// four bytes follow `at`.
uint32_t read_u32(std::string_view bytes, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | uint8_t(bytes[at + size_t(i)]);
    return value;
}

float read_float(std::string_view bytes, size_t at)
{
    // The file's bit pattern is taken as a float, in file order whatever the host's byte order.
    return std::bit_cast<float>(read_u32(bytes, at));
}

void put_float(char *at, float value)
{
    // Mirror of read_float: the lowest byte goes first.
    uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = char((bits >> (8 * i)) & 0xff);
}

void advance(phase_progress *progress, size_t &told, size_t now)
{
    // Reports the bytes read since the last report; a null progress only moves `told`.
    if (progress && progress->advance(now - told))
        throw run_stopped{"reading"};
    told = now;
}

// the file's facets as faces of three corners of their own
void add_facet(mesh_file &file, uint32_t attributes)
{
    face_table &faces = file.faces;
    // Corners are numbered by vertex in file order, so corner k of facet f is vertex 3f+k, the
    // same vertex the model holds as point 3f+k+1.
    int first = int(faces.points.size());
    for (int k = 0; k < 3; ++k)
        faces.points.push_back(first + k);
    faces.attributes.push_back(attributes);
}

void read_binary(mesh_file &file, stl_layout &layout, phase_progress *progress)
{
    std::string_view bytes = file.text;
    if (bytes.size() < header_size)
        throw input_error(file.name + ": " + std::to_string(bytes.size()) +
                          " bytes: too short for a binary STL, whose header and triangle count take 84");
    // Kept 64-bit so that 50 times a count near 2^32 cannot overflow.
    uint64_t count = read_u32(bytes, 80);
    uint64_t size = header_size + record_size * count;
    // For example, 2 triangles need 84 + 100 = 184 bytes; a single byte more or less is refused.
    if (size != bytes.size())
        throw input_error(file.name + ": the header says " + std::to_string(count) +
                          (count == 1 ? " triangle" : " triangles") + ", which take " + std::to_string(size) +
                          " bytes, but the file has " + std::to_string(bytes.size()) +
                          ": it is cut short, or not a binary STL");
    if (count == 0)
        throw input_error(file.name + ": the header says 0 triangles: the mesh is empty");
    layout.binary = true;
    file.faces.line_begin.reserve(count);
    file.faces.points.reserve(3 * count);
    file.faces.attributes.reserve(count);
    file.model.reserve_points(uint32_t(3 * count));
    size_t told = 0;
    for (size_t f = 0; f < count; ++f)
    {
        // Each record's normal is skipped on reading: the first vertex starts 12 bytes in.
        size_t at = header_size + record_size * f;
        file.faces.line_begin.push_back(at);
        for (size_t k = 0; k < 3; ++k)
        {
            size_t v = at + 12 + 12 * k;
            file.model.add_point({read_float(bytes, v), read_float(bytes, v + 4), read_float(bytes, v + 8)});
        }
        add_facet(file, 0);
        // Progress is reported about every 256 KiB (2^18 bytes) rather than per facet.
        if (at - told >= (size_t(1) << 18))
            advance(progress, told, at);
    }
    // Completes the phase with the whole file's size, including the tail the loop left unreported.
    advance(progress, told, bytes.size());
}

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

bool same_word(std::string_view a, std::string_view b)
{
    // Only `a` is lowered, so `b` must be given in lower case; "SOLID" and "Solid" both match
    // "solid".
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return (x >= 'A' && x <= 'Z' ? char(x - 'A' + 'a') : x) == y; });
}

// An ASCII file, line by line:
//   solid NAME / facet normal X Y Z / outer loop / vertex X Y Z (three times)
//   / endloop / endfacet ... / endsolid NAME, and maybe another solid
class ascii_reader
{
  public:
    ascii_reader(mesh_file &f, stl_layout &l) : file(f), layout(l) {}

    void read(phase_progress *progress)
    {
        std::string_view text = file.text;
        size_t told = 0;
        for (size_t begin = 0; begin < text.size();)
        {
            size_t end = text.find('\n', begin);
            // A last line with no newline is still read, ending at the text's end.
            size_t next = end == std::string_view::npos ? text.size() : end + 1;
            if (end == std::string_view::npos)
                end = text.size();
            ++line_number;
            line(begin, end);
            begin = next;
            if (begin - told >= (size_t(1) << 18))
                advance(progress, told, begin);
        }
        advance(progress, told, text.size());
        // Ending inside a facet is an error; a solid left without `endsolid` only draws a warning.
        if (state != outside && state != in_solid)
            fail("the file ends inside a facet");
        if (state == in_solid)
            file.warnings.push_back("the file ends with no `endsolid` line: it may be incomplete");
        // Also refuses a file whose solids are all empty, such as one `solid` line followed by
        // `endsolid`.
        if (file.faces.size() == 0)
            throw input_error(file.name + ": no facets: the mesh is empty");
    }

  private:
    enum stage
    {
        outside,  // before `solid`, or after `endsolid`
        in_solid, // a facet or `endsolid` next
        in_facet, // `outer loop` next
        in_loop,  // a vertex or `endloop` next
        loop_end, // `endfacet` next
    };

    [[noreturn]] void fail(const std::string &what) const
    {
        throw input_error(file.name + ":" + std::to_string(line_number) + ": " + what);
    }

    struct word
    {
        std::string_view text;
        size_t begin = 0; // in the file
    };

    // the words of [begin, end), at most `most`
    size_t split(size_t begin, size_t end, word *words, size_t most) const
    {
        std::string_view text = file.text;
        size_t n = 0;
        for (size_t at = begin; at < end;)
        {
            while (at < end && blank(text[at]))
                ++at;
            if (at == end)
                break;
            size_t from = at;
            while (at < end && !blank(text[at]))
                ++at;
            // Returns most + 1 as soon as a line has too many words, so each caller's exact count
            // check fails.
            if (n == most)
                return most + 1;
            words[n++] = {text.substr(from, at - from), from};
        }
        return n;
    }

    double number(std::string_view w) const
    {
        // from_chars takes no leading '+', so it is cut off here; a lone "+" leaves nothing and is
        // refused.
        std::string_view digits = w.substr(0, 1) == "+" ? w.substr(1) : w;
        double value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
            fail("`" + std::string(w) + "` is not a number");
        return value;
    }

    // the three numbers after the first `skip` words, and where they lie
    std::pair<size_t, size_t> three_numbers(const word *words, size_t count, size_t skip, double *values,
                                            const char *what) const
    {
        if (count != skip + 3)
            fail(std::string(what) + " takes three numbers");
        for (size_t k = 0; k < 3; ++k)
            values[k] = number(words[skip + k].text);
        // The span runs from the first number's start to the third's end, taking in the blanks
        // between them, so the writer can replace all three at once.
        return {words[skip].begin, words[skip + 2].begin + words[skip + 2].text.size()};
    }

    void line(size_t begin, size_t end)
    {
        word words[6];
        // No keyword line has more than five words (`facet normal X Y Z`), so five is enough to
        // check counts.
        size_t count = split(begin, end, words, 5);
        if (count == 0)
            return;
        std::string_view first = words[0].text;
        auto expected = [&](const char *what)
        {
            // Quotes at most 40 characters of the line, starting at its first word, with trailing
            // blanks cut off.
            std::string found(file.text.substr(words[0].begin, std::min<size_t>(end - words[0].begin, 40)));
            while (!found.empty() && blank(found.back()))
                found.pop_back();
            fail(std::string("expected ") + what + ", found `" + found + "`");
        };
        double values[3];
        switch (state)
        {
        // After `endsolid` the state returns here, so another solid may follow.
        case outside:
            if (!same_word(first, "solid"))
                expected("`solid`");
            start_solid(end, words[0]);
            state = in_solid;
            return;
        case in_solid:
            if (same_word(first, "endsolid"))
            {
                state = outside;
                return;
            }
            if (!same_word(first, "facet") || count < 2 || !same_word(words[1].text, "normal"))
                expected("`facet normal` or `endsolid`");
            // The normal's numbers are checked but not kept; only their span is, for the writer.
            layout.normal_numbers.push_back(three_numbers(words, count, 2, values, "`facet normal`"));
            file.faces.line_begin.push_back(begin);
            state = in_facet;
            return;
        case in_facet:
            if (count != 2 || !same_word(first, "outer") || !same_word(words[1].text, "loop"))
                expected("`outer loop`");
            vertices = 0;
            state = in_loop;
            return;
        case in_loop:
            if (same_word(first, "vertex"))
            {
                // A fourth `vertex` fails here, before a fourth point reaches the model.
                if (vertices == 3)
                    fail("a fourth vertex: an STL facet is a triangle");
                layout.vertex_numbers.push_back(three_numbers(words, count, 1, values, "`vertex`"));
                file.model.add_point({values[0], values[1], values[2]});
                ++vertices;
                return;
            }
            if (!same_word(first, "endloop") || count != 1)
                expected(vertices == 3 ? "`endloop`" : "`vertex`");
            if (vertices != 3)
                fail("a facet of " + std::to_string(vertices) + " vertices: an STL facet is a triangle");
            state = loop_end;
            return;
        case loop_end:
            if (!same_word(first, "endfacet") || count != 1)
                expected("`endfacet`");
            // The face is added only at `endfacet`, after exactly three vertices, so
            // vertex_numbers[3f+k] is always facet f's corner k.
            add_facet(file, solid_attributes);
            state = in_solid;
            return;
        }
    }

    // a solid's name names its facets as an `o` line does in OBJ
    void start_solid(size_t end, const word &keyword)
    {
        // The name is the rest of the line after `solid`, with blanks trimmed from both ends.
        size_t from = keyword.begin + keyword.text.size();
        std::string_view name = std::string_view(file.text).substr(from, end - from);
        while (!name.empty() && blank(name.front()))
            name.remove_prefix(1);
        while (!name.empty() && blank(name.back()))
            name.remove_suffix(1);
        // A solid with no name uses entry 0 of the names, the empty one parse_stl adds; each solid
        // still gets its own attribute entry.
        uint32_t object = 0;
        if (!name.empty())
        {
            object = uint32_t(file.names.size());
            file.names.emplace_back(name);
        }
        face_attributes a;
        a.object = object;
        solid_attributes = uint32_t(file.attributes.size());
        file.attributes.push_back(a);
    }

    mesh_file &file;
    stl_layout &layout;
    size_t line_number = 0;
    stage state = outside;
    int vertices = 0;
    uint32_t solid_attributes = 0;
};

// An ASCII file begins with `solid` and holds no NUL; a binary file may
// begin so too, but its counts and floats hold zero bytes
bool ascii(std::string_view bytes)
{
    size_t first = bytes.find_first_not_of(" \t\r\n");
    // Needs `solid` (in any case) as the first word and no NUL byte anywhere; otherwise the binary
    // reader decides, and its size check reports what is wrong.
    return first != std::string_view::npos && same_word(bytes.substr(first, 5), "solid") &&
           (bytes.size() == first + 5 || blank(bytes[first + 5]) || bytes[first + 5] == '\n') &&
           std::memchr(bytes.data(), 0, bytes.size()) == nullptr;
}

} // namespace

mesh_file parse_stl(std::string bytes, std::string name, phase_progress *progress)
{
    mesh_file file;
    file.format = mesh_format::stl;
    file.name = std::move(name);
    file.text = std::move(bytes);
    file.bare_vertices = true;
    // Entry 0 of both tables is the default: binary facets take attributes 0, and unnamed solids
    // take name 0.
    file.names.emplace_back();
    file.attributes.emplace_back();
    // Checked before the format is chosen, so an empty file gets this message rather than the
    // binary reader's.
    if (file.text.empty())
        throw input_error(file.name + ": the file is empty");
    auto layout = std::make_shared<stl_layout>();
    if (ascii(file.text))
        ascii_reader(file, *layout).read(progress);
    else
        read_binary(file, *layout, progress);
    // Point ids follow the readers' order, three new points per facet, so facet f holds ids 3f+1,
    // 3f+2, 3f+3.
    std::vector<uint32_t> ids(3);
    for (size_t f = 0; f < file.faces.size(); ++f)
    {
        for (uint32_t k = 0; k < 3; ++k)
            ids[k] = uint32_t(3 * f + k + 1);
        file.model.add_polygon(ids, POLYTYPE_FACE, no_material, false);
    }
    // Stored as the base format_layout; write_stl casts it back to stl_layout.
    file.layout = std::move(layout);
    return file;
}

namespace
{

// The new triangle's normal, as the right hand turns along its corners; 0
// for a triangle of no area.
std::array<float, 3> normal_of(const mesh &result, std::span<const uint32_t> points)
{
    const vec3 *a = result.point(points[0]), *b = result.point(points[1]), *c = result.point(points[2]);
    if (!a || !b || !c)
        return {0, 0, 0};
    double ux = b->x - a->x, uy = b->y - a->y, uz = b->z - a->z;
    double vx = c->x - a->x, vy = c->y - a->y, vz = c->z - a->z;
    // The cross product (b - a) x (c - a): for a = (0,0,0), b = (1,0,0), c = (0,1,0) it gives
    // (0,0,1).
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // The negated test also catches a NaN length.
    if (!(length > 0) || !std::isfinite(length))
        return {0, 0, 0};
    // + 0: a component of -0 written as 0
    return {float(nx / length) + 0.0f, float(ny / length) + 0.0f, float(nz / length) + 0.0f};
}

// the file's vertex (corner) a new corner at `point` takes: the one its own
// old facet has there, else its partner's
int source_corner(const face_table &faces, uint32_t point, size_t own, size_t partner)
{
    // The own facet is tried first; the partner is tried only when it is in range, so size_t(-1)
    // never is. The result is used as a vertex number: divided by 3 it gives the facet, and its
    // remainder gives the slot.
    if (corner c = faces.corner_of(own, point); c.point >= 0)
        return c.point;
    if (partner < faces.size())
        if (corner c = faces.corner_of(partner, point); c.point >= 0)
            return c.point;
    throw std::logic_error("a spun facet's corner lies on neither old facet");
}

} // namespace

void write_stl(const mesh_file &input, const mesh &result, const edit_trace &edits, byte_sink &sink)
{
    // Throws std::bad_cast if the layout came from another format's reader.
    const auto &layout = dynamic_cast<const stl_layout &>(*input.layout);
    const face_table &faces = input.faces;
    std::string_view text = input.text;
    if (!edits.unplaced.empty())
        throw std::logic_error("STL: a polygon with no facet's place");

    // by facet: 1 + its replacement's index in the edits, 0 where kept
    std::vector<uint32_t> replaced(faces.size(), 0);
    // `removed` counts faces from 1; numbers out of range are skipped. If two replacements name
    // the same face, the later one wins.
    for (size_t k = 0; k < edits.replaced.size(); ++k)
        if (size_t removed = edits.replaced[k].removed; removed >= 1 && removed <= faces.size())
            replaced[removed - 1] = uint32_t(k + 1);

    gathered_writes out(sink);
    size_t from = 0;
    // Copies the untouched bytes from the last write up to `begin`, then the new bytes, and
    // resumes after `end`. This needs the calls in rising file order, which the facet loop and the
    // normal-before-vertices order give.
    auto put = [&](size_t begin, size_t end, std::string_view bytes)
    {
        out.copy(text.substr(from, begin - from));
        out.copy(bytes);
        from = end;
    };
    for (size_t f = 0; f < faces.size(); ++f)
    {
        if (!replaced[f])
            continue;
        const edit_trace::replacement &r = edits.replaced[replaced[f] - 1];
        const polygon *added = r.added ? result.find(r.added) : nullptr;
        if (!added || added->points().size() != 3)
            throw std::logic_error("STL: a facet replaced by other than a triangle");
        std::span<const uint32_t> points = added->points();
        // Turns the partner's number, counted from 1, into a face index from 0, with size_t(-1)
        // for none.
        size_t partner = r.partner >= 1 && r.partner <= faces.size() ? r.partner - 1 : size_t(-1);
        std::array<float, 3> normal = normal_of(result, points);
        size_t source[3];
        for (size_t k = 0; k < 3; ++k)
            source[k] = size_t(source_corner(faces, points[k], f, partner));
        if (layout.binary)
        {
            // the normal and the three vertices; the attribute bytes stay
            char record[48];
            for (size_t k = 0; k < 3; ++k)
                put_float(record + 4 * k, normal[k]);
            // Each vertex's 12 bytes are copied unchanged from its source record; for example
            // source 7 is facet 2, vertex 1, at 84 + 100 + 12 + 12 = 208.
            for (size_t k = 0; k < 3; ++k)
                std::memcpy(record + 12 + 12 * k,
                            text.data() + header_size + record_size * (source[k] / 3) + 12 + 12 * (source[k] % 3), 12);
            size_t at = header_size + record_size * f;
            // Only 48 bytes are replaced, so the record's two attribute bytes are copied as they
            // were.
            put(at, at + 48, std::string_view(record, 48));
            continue;
        }
        // as the file wrote its normals: in exponent form (as most
        // exporters do) or as short as reads back the same
        auto [normal_begin, normal_end] = layout.normal_numbers[f];
        // Whether the old normal's text held an `e` or `E` decides the style for all three
        // numbers.
        bool exponent =
            text.substr(normal_begin, normal_end - normal_begin).find_first_of("eE") != std::string_view::npos;
        char numbers[3 * 32];
        char *at = numbers;
        for (size_t k = 0; k < 3; ++k)
        {
            if (k)
                *at++ = ' ';
            // Each number gets at most 32 bytes of the 96-byte buffer; to_chars writes the
            // shortest text that reads back as the same float.
            at = exponent ? at + std::snprintf(at, 32, "%e", double(normal[k]))
                          : std::to_chars(at, numbers + sizeof numbers, normal[k]).ptr;
        }
        put(layout.normal_numbers[f].first, layout.normal_numbers[f].second,
            std::string_view(numbers, size_t(at - numbers)));
        for (size_t k = 0; k < 3; ++k)
        {
            // The vertex text comes from the source corner's span, possibly in the partner facet,
            // and overwrites this facet's corner k.
            auto [begin, end] = layout.vertex_numbers[source[k]];
            put(layout.vertex_numbers[3 * f + k].first, layout.vertex_numbers[3 * f + k].second,
                text.substr(begin, end - begin));
        }
    }
    // After the last replaced facet, the rest of the file is copied unchanged.
    out.copy(text.substr(from));
    out.flush();
}

} // namespace tool
