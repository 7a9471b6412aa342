/*
 * Reads PLY files, ASCII or binary in either byte order, into a mesh_file, and provides the binary
 * value readers declared in ply.h. ply_reader first parses the header into elements and properties
 * and locates the vertex element's x, y, z properties and the face element's index list. It then
 * reads every element's records in header order, advancing `at` through the body. Vertex records
 * add points; face records append corners to file.faces along with their record offsets, and each
 * record also feeds the test of which other face lists hold the same number of values per corner.
 * finish() checks for trailing data, adds the polygons and hands the layout to the file.
 */
#include "tool/formats/ply/ply.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "tool/formats/obj/obj_text.h"

namespace tool
{

// The bytes one value of the type takes in a binary record; a list's count and each of its values
// are sized by their own types.
size_t ply_size(ply_type type)
{
    switch (type)
    {
    case ply_type::int8:
    case ply_type::uint8:
        return 1;
    case ply_type::int16:
    case ply_type::uint16:
        return 2;
    case ply_type::int32:
    case ply_type::uint32:
    case ply_type::float32:
        return 4;
    case ply_type::float64:
        return 8;
    }
    return 1;
}

bool ply_integral(ply_type type)
{
    return type != ply_type::float32 && type != ply_type::float64;
}

namespace
{

const char *const no_material = "(no material)";

// Copies the bytes out so that unaligned data can be read, and reverses them when the file's byte
// order differs from the host's: big-endian uint16 bytes 01 02 read on a little-endian host become
// 02 01 in memory, which is the value 258.
template <typename T> T load(const char *at, bool big_endian)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, at, sizeof(T));
    if (big_endian != (std::endian::native == std::endian::big))
        std::reverse(bytes, bytes + sizeof(T));
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}

// Coordinates may be stored as any type; integer types are widened to double.
double number_at(const char *at, ply_type type, bool big_endian)
{
    if (type == ply_type::float32)
        return load<float>(at, big_endian);
    if (type == ply_type::float64)
        return load<double>(at, big_endian);
    return double(ply_integer_at(at, type, big_endian));
}

} // namespace

// Float types are cut toward zero by the cast; the reader only calls this for list counts and face
// indices, whose types the header checks are integral.
int64_t ply_integer_at(const char *at, ply_type type, bool big_endian)
{
    switch (type)
    {
    case ply_type::int8:
        return load<int8_t>(at, big_endian);
    case ply_type::uint8:
        return load<uint8_t>(at, big_endian);
    case ply_type::int16:
        return load<int16_t>(at, big_endian);
    case ply_type::uint16:
        return load<uint16_t>(at, big_endian);
    case ply_type::int32:
        return load<int32_t>(at, big_endian);
    case ply_type::uint32:
        return load<uint32_t>(at, big_endian);
    case ply_type::float32:
        return int64_t(load<float>(at, big_endian));
    case ply_type::float64:
        return int64_t(load<double>(at, big_endian));
    }
    return 0;
}

namespace
{

struct type_word
{
    std::string_view word;
    ply_type type;
};
// The header's type words, both the old names and the sized ones, each mapped to its ply_type.
constexpr type_word type_words[] = {
    {"char", ply_type::int8},      {"int8", ply_type::int8},       {"uchar", ply_type::uint8},
    {"uint8", ply_type::uint8},    {"short", ply_type::int16},     {"int16", ply_type::int16},
    {"ushort", ply_type::uint16},  {"uint16", ply_type::uint16},   {"int", ply_type::int32},
    {"int32", ply_type::int32},    {"uint", ply_type::uint32},     {"uint32", ply_type::uint32},
    {"float", ply_type::float32},  {"float32", ply_type::float32}, {"double", ply_type::float64},
    {"float64", ply_type::float64}};

// \r counts as a blank, so a header line or an ASCII record ending in \r\n parses the same as one
// ending in \n.
bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// the blank-separated words of a line
std::vector<std::string_view> words_of(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t at = 0;
    while (true)
    {
        while (at < line.size() && blank(line[at]))
            ++at;
        if (at == line.size())
            return words;
        size_t start = at;
        while (at < line.size() && !blank(line[at]))
            ++at;
        words.push_back(line.substr(start, at - start));
    }
}

// the range of values a type holds, for ASCII values of integer types
std::pair<int64_t, int64_t> range_of(ply_type type)
{
    // The default branch covers uint32; ascii_value calls this only for integer types.
    switch (type)
    {
    case ply_type::int8:
        return {-128, 127};
    case ply_type::uint8:
        return {0, 255};
    case ply_type::int16:
        return {-32768, 32767};
    case ply_type::uint16:
        return {0, 65535};
    case ply_type::int32:
        return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    default:
        return {0, std::numeric_limits<uint32_t>::max()};
    }
}

// a face's list of another property: its place among the properties and length
struct list_seen
{
    size_t property;
    uint64_t length;
};

// `at` is the byte offset of the next record throughout the body. Faces go into file.faces as
// their records are read, but polygons and the layout reach the file only in finish().
class ply_reader
{
  public:
    ply_reader(mesh_file &into, phase_progress *watching)
        : file(into), text(into.text), progress(watching), layout(std::make_shared<ply_layout>())
    {
        file.names.emplace_back();
        file.attributes.emplace_back();
    }

    void read()
    {
        read_header();
        at = told = body;
        // Set once here and used for every binary value read afterwards.
        big_endian = layout->coding == ply_layout::encoding::big_endian;
        for (size_t e = 0; e < elements.size(); ++e)
        {
            element = e;
            for (uint64_t r = 0; r < elements[e].count; ++r)
            {
                record = r;
                if (layout->coding == ply_layout::encoding::ascii)
                    read_ascii_record();
                else
                    read_binary_record();
                tell();
            }
        }
        finish();
    }

  private:
    // ---- messages

    [[noreturn]] void fail_line(size_t line, const std::string &what) const
    {
        throw input_error(file.name + ":" + std::to_string(line) + ": " + what);
    }
    // where the data is: its line in an ASCII file, its byte in a binary one
    [[noreturn]] void fail_here(size_t offset, const std::string &what) const
    {
        // In an ASCII file the offset becomes a line number by counting the line ends before it; a
        // binary file is located by byte.
        if (layout->coding == ply_layout::encoding::ascii)
            fail_line(line_of(text, offset), what);
        throw input_error(file.name + ": at byte " + std::to_string(offset) + ": " + what);
    }
    // Produces, for example, `face 7 (from 0) of the 12 the header counts`.
    std::string record_name() const
    {
        const ply_element &e = elements[element];
        return e.name + " " + std::to_string(record) + " (from 0) of the " + std::to_string(e.count) +
               " the header counts";
    }

    // ---- the header

    void read_header()
    {
        // line counts the header's lines from 1; next is the offset where the next line begins.
        size_t next = 0, line = 0;
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            next = 3;
        bool format_seen = false;
        while (true)
        {
            // Also reached after a last line with no \n, since next then equals the text's size.
            if (next >= text.size())
                fail_line(line, "the header has no `end_header` line: the file is cut short, or no PLY file");
            size_t end = text.find('\n', next);
            bool unended = end == std::string_view::npos;
            if (unended)
                end = text.size();
            std::string_view whole = text.substr(next, end - next);
            next = unended ? end : end + 1;
            ++line;
            std::vector<std::string_view> words = words_of(whole);
            if (line == 1)
            {
                // The first line must be `ply` alone; a trailing \r counts as a blank.
                if (words.size() != 1 || words[0] != "ply")
                    fail_line(line, "the first line is not `ply`: not a PLY file");
                continue;
            }
            // Blank lines are refused inside the header, unlike between ASCII records.
            if (words.empty())
                fail_line(line, "an empty line in the header");
            std::string_view keyword = words[0];
            if (keyword == "comment" || keyword == "obj_info")
                continue;
            if (keyword == "end_header")
            {
                if (!format_seen)
                    fail_line(line, "the header has no `format` line");
                // The body starts right after the \n that ends `end_header`, so every following
                // byte, even a blank, belongs to the body.
                body = next;
                break;
            }
            if (keyword == "format")
            {
                // A second `format` line fails, as does one that does not have exactly two words
                // after the keyword.
                if (words.size() != 3 || format_seen)
                    fail_line(line, "a `format` line is `format ascii 1.0` (or binary_little_endian, "
                                    "binary_big_endian), once");
                if (words[1] == "ascii")
                    layout->coding = ply_layout::encoding::ascii;
                else if (words[1] == "binary_little_endian")
                    layout->coding = ply_layout::encoding::little_endian;
                else if (words[1] == "binary_big_endian")
                    layout->coding = ply_layout::encoding::big_endian;
                else
                    fail_line(line, "unknown format '" + std::string(words[1]) +
                                        "': a PLY file is ascii, binary_little_endian or binary_big_endian");
                if (words[2] != "1.0")
                    fail_line(line, "PLY version '" + std::string(words[2]) + "': only 1.0 is read");
                format_seen = true;
                continue;
            }
            if (keyword == "element")
            {
                uint64_t count = 0;
                // The count must be a whole number in the uint64 range; a sign is rejected.
                if (words.size() != 3 || !whole_number(words[2], count))
                    fail_line(line, "an `element` line is `element NAME COUNT`");
                elements.push_back({std::string(words[1]), count, {}});
                continue;
            }
            if (keyword == "property")
            {
                if (elements.empty())
                    fail_line(line, "a property before any `element` line");
                ply_property p;
                bool list = words.size() >= 2 && words[1] == "list";
                // `property float x` has three words and `property list uchar int vertex_indices`
                // has five; in both, words.back() is the name.
                if (words.size() != (list ? 5u : 3u))
                    fail_line(line, "a `property` line is `property TYPE NAME` or `property list COUNT_TYPE "
                                    "TYPE NAME`");
                p.list = list;
                if (list)
                    p.count_type = type_of(words[2], line);
                p.type = type_of(words[list ? 3 : 1], line);
                p.name = words.back();
                // A list's count must have an integer type, because it is read as an integer.
                if (list && !ply_integral(p.count_type))
                    fail_line(line, "the count of list '" + p.name + "' is of a floating-point type");
                elements.back().properties.push_back(std::move(p));
                continue;
            }
            // an old exporter wrote its comment without the keyword: kept as one
            file.warnings.push_back("line " + std::to_string(line) + ": '" + std::string(whole.substr(0, 40)) +
                                    "' is no header line PLY knows: kept as a comment");
        }
        // Errors about the element set name the `end_header` line.
        lines_before_body = line;

        // the vertices and the faces
        for (size_t e = 0; e < elements.size(); ++e)
        {
            const ply_element &el = elements[e];
            // Only the first element named `vertex` and the first named `face` are used; later
            // elements with these names are read past like any other element.
            if (el.name == "vertex" && vertex_element == none)
            {
                vertex_element = e;
                const char axes[] = "xyz";
                // A non-list property named x, y or z gives that axis; if a name repeats, the
                // later property wins.
                for (size_t k = 0; k < el.properties.size(); ++k)
                    for (size_t axis = 0; axis < 3; ++axis)
                        if (el.properties[k].name == std::string_view(&axes[axis], 1) && !el.properties[k].list)
                            coordinate[axis] = k;
            }
            if (el.name == "face" && face_element == none)
            {
                face_element = e;
                layout->indices = none;
                // The first list property named vertex_indices or vertex_index holds the corners'
                // points.
                for (size_t k = 0; k < el.properties.size(); ++k)
                    if ((el.properties[k].name == "vertex_indices" || el.properties[k].name == "vertex_index") &&
                        el.properties[k].list && layout->indices == none)
                        layout->indices = k;
            }
        }
        if (vertex_element == none)
            fail_line(lines_before_body, "the header has no `vertex` element");
        if (coordinate[0] == none || coordinate[1] == none || coordinate[2] == none)
            fail_line(lines_before_body, "the `vertex` element lacks a property x, y or z");
        if (face_element == none)
            fail_line(lines_before_body, "the header has no `face` element: the file holds points, no faces");
        if (layout->indices == none)
            fail_line(lines_before_body,
                      "the `face` element has no list property `vertex_indices` (or `vertex_index`)");
        // The layout keeps a copy of the face element for the writer.
        layout->face = elements[face_element];
        if (!ply_integral(layout->face.properties[layout->indices].type))
            fail_line(lines_before_body, "the face indices are of a floating-point type");
        // per_corner starts at 0 for each face property; corner_values stays undecided until a
        // face with that list is taken.
        layout->per_corner.assign(layout->face.properties.size(), 0);
        corner_values.assign(layout->face.properties.size(), undecided);
        // Point indices are stored as int, so the vertex count must fit in int.
        if (elements[vertex_element].count > uint64_t(std::numeric_limits<int>::max()))
            fail_line(lines_before_body, "more vertices than the tool can hold");
        vertices = int64_t(elements[vertex_element].count);
        // ASCII records continue the line count from the header's, so the first record's line
        // number is lines_before_body + 1.
        if (layout->coding == ply_layout::encoding::ascii)
            line_number = lines_before_body;
    }

    ply_type type_of(std::string_view word, size_t line) const
    {
        for (const type_word &t : type_words)
            if (t.word == word)
                return t.type;
        // fail_line does not return, so nothing is needed after the loop.
        fail_line(line, "unknown type '" + std::string(word) + "'");
    }

    static bool whole_number(std::string_view word, uint64_t &value)
    {
        auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        return error == std::errc() && end == word.data() + word.size();
    }

    // ---- the records

    void read_binary_record()
    {
        // Values are decoded only where needed, namely the coordinates of vertex records and the
        // index list of face records; every other value is stepped over by its size.
        const ply_element &el = elements[element];
        size_t begin = at;
        double xyz[3] = {0, 0, 0};
        indices.clear();
        lists.clear();
        for (size_t k = 0; k < el.properties.size(); ++k)
        {
            const ply_property &p = el.properties[k];
            if (!p.list)
            {
                // need is checked before each advance, which keeps at within the text.
                need(ply_size(p.type));
                if (element == vertex_element)
                    for (int axis = 0; axis < 3; ++axis)
                        if (coordinate[axis] == k)
                            xyz[axis] = number_at(text.data() + at, p.type, big_endian);
                at += ply_size(p.type);
                continue;
            }
            need(ply_size(p.count_type));
            int64_t length = ply_integer_at(text.data() + at, p.count_type, big_endian);
            // Only a signed count type can give a negative length.
            if (length < 0)
                fail_here(at, "a list of " + std::to_string(length) + " values in " + record_name());
            at += ply_size(p.count_type);
            // A count of at most 2^32 - 1 times 8 bytes fits in 64 bits, so size does not wrap.
            uint64_t size = uint64_t(length) * ply_size(p.type);
            need(size);
            if (element == face_element && k == layout->indices)
                for (int64_t i = 0; i < length; ++i)
                    indices.push_back(
                        ply_integer_at(text.data() + at + size_t(i) * ply_size(p.type), p.type, big_endian));
            else if (element == face_element)
                lists.push_back({k, uint64_t(length)});
            at += size;
        }
        take(begin, xyz);
    }

    void need(uint64_t size) const
    {
        // Compares against the bytes left, text.size() - at, which does not underflow because at
        // stays within the text; the error is placed at the file's end.
        if (size > text.size() - at)
            fail_here(text.size(), "the file ends inside " + record_name() +
                                       ": it is cut short, or the header's "
                                       "counts are more than its data");
    }

    void read_ascii_record()
    {
        // a record is a line of its own; blank lines between records are none
        size_t end = 0;
        std::string_view line;
        while (true)
        {
            if (at >= text.size())
                fail_line(line_number, "the file ends before " + record_name() +
                                           ": it is cut short, or the header's counts are more than its data");
            end = text.find('\n', at);
            if (end == std::string_view::npos)
                end = text.size();
            line = text.substr(at, end - at);
            ++line_number;
            // A line of only blanks (spaces, tabs, \r, \v, \f) is skipped and is not a record.
            if (line.find_first_not_of(" \t\r\v\f") != std::string_view::npos)
                break;
            at = end + 1;
        }
        const ply_element &el = elements[element];
        size_t word_at = 0;
        // next returns the line's next word, or fails naming what it expected, for example
        // `property 'y'`.
        auto next = [&](const char *what) -> std::string_view
        {
            while (word_at < line.size() && blank(line[word_at]))
                ++word_at;
            if (word_at == line.size())
                fail_line(line_number, "the line ends before " + std::string(what) + " of " + record_name());
            size_t start = word_at;
            while (word_at < line.size() && !blank(line[word_at]))
                ++word_at;
            return line.substr(start, word_at - start);
        };
        // begin, the offset of the record's first value, becomes the face's line_begin and the
        // place that messages name.
        size_t begin = at + line.find_first_not_of(" \t\r\v\f");
        double xyz[3] = {0, 0, 0};
        indices.clear();
        lists.clear();
        for (size_t k = 0; k < el.properties.size(); ++k)
        {
            const ply_property &p = el.properties[k];
            std::string what = "property '" + p.name + "'";
            if (!p.list)
            {
                double value = ascii_value(next(what.c_str()), p.type, p.name);
                if (element == vertex_element)
                    for (int axis = 0; axis < 3; ++axis)
                        if (coordinate[axis] == k)
                            xyz[axis] = value;
                continue;
            }
            // The count is parsed within its count type's range, so a uchar count of 300 fails.
            double length = ascii_value(next(what.c_str()), p.count_type, p.name);
            if (length < 0)
                fail_line(line_number, "a list of " + std::to_string(int64_t(length)) + " values in " + record_name());
            // Every list value is parsed and range-checked, but only the face index list is kept.
            for (int64_t i = 0; i < int64_t(length); ++i)
            {
                double value = ascii_value(next(what.c_str()), p.type, p.name);
                if (element == face_element && k == layout->indices)
                    indices.push_back(int64_t(value));
            }
            if (element == face_element && k != layout->indices)
                lists.push_back({k, uint64_t(length)});
        }
        while (word_at < line.size() && blank(line[word_at]))
            ++word_at;
        // One record per line: any words left after the last property fail, and up to 20 of their
        // characters are shown.
        if (word_at < line.size())
            fail_line(line_number, "more values than the properties of " + record_name() + " (one record a line): '" +
                                       std::string(line.substr(word_at, 20)) + "'");
        // After a last line with no \n this is text.size() + 1; finish() clamps it.
        at = end + 1;
        take(begin, xyz);
    }

    double ascii_value(std::string_view word, ply_type type, const std::string &property) const
    {
        // An integer word must parse in full and lie within the type's range: `255` is a valid
        // uchar, while `256` and `2.0` are not.
        if (ply_integral(type))
        {
            int64_t value = 0;
            auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
            auto [least, most] = range_of(type);
            if (error != std::errc() || end != word.data() + word.size() || value < least || value > most)
                fail_line(line_number, "'" + std::string(word.substr(0, 20)) + "' is no integer of the type of '" +
                                           property + "' (in " + record_name() + ")");
            return double(value);
        }
        // from_chars takes no leading `+`, so one is dropped; an out-of-range float still passes.
        std::string_view digits = word.substr(!word.empty() && word[0] == '+' ? 1 : 0);
        double value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if ((error != std::errc() && error != std::errc::result_out_of_range) || end != digits.data() + digits.size())
            fail_line(line_number, "'" + std::string(word.substr(0, 20)) + "' is no number (property '" + property +
                                       "' of " + record_name() + ")");
        return value;
    }

    // what a record read tells
    void take(size_t begin, const double xyz[3])
    {
        // A vertex record adds its point even when a coordinate is nan or infinite, and the offset
        // of the first such record is kept.
        if (element == vertex_element)
        {
            if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]))
                if (unfinite_points++ == 0)
                    first_unfinite = begin;
            file.model.add_point({xyz[0], xyz[1], xyz[2]});
            return;
        }
        // Records of any other element are only read past.
        if (element != face_element)
            return;

        face_table &faces = file.faces;
        size_t count = indices.size();
        // A face with fewer than 3 indices adds no face, so later face numbers skip it, and its
        // indices are not range-checked.
        if (count < 3)
        {
            if (short_faces++ == 0)
                first_short = begin;
            return;
        }
        for (int64_t index : indices)
            if (index < 0 || index >= vertices)
                fail_here(begin, "face " + std::to_string(faces.size() + 1) + " refers to vertex " +
                                     std::to_string(index) + ", but the file has " + std::to_string(vertices) +
                                     " (numbered from 0)");
        // The file's total corner count must stay within uint32_t.
        if (faces.points.size() + count > std::numeric_limits<uint32_t>::max())
            fail_here(begin, "too many corners");
        for (int64_t index : indices)
            faces.points.push_back(int(index));
        faces.add_face(count, begin, 0);

        // a list of the same number of values for each corner in every face moves with its corners
        for (const list_seen &l : lists)
        {
            int64_t &values = corner_values[l.property];
            // each is the list's values per corner, or 0 when its length does not divide by the
            // corner count. A 6-value list on a triangle gives 2, and a later quad with 8 values
            // agrees; one with 6 gives 0. Any disagreement sets the property to 0, which then
            // stays 0.
            int64_t each = l.length % count == 0 ? int64_t(l.length / count) : 0;
            if (values == undecided)
                values = each;
            else if (values != each)
                values = 0;
        }
    }

    void tell()
    {
        // Progress is told once per 256 KiB (1 << 18 bytes) of records.
        const size_t every = size_t(1) << 18;
        if (progress && at - told >= every)
        {
            if (progress->advance(at - told))
                throw run_stopped{"reading"};
            told = at;
        }
    }

    void finish()
    {
        if (layout->coding == ply_layout::encoding::ascii)
        {
            // An ASCII body may end with blanks or empty lines, and at can be one past the end,
            // hence the min; a binary body must end exactly at its last record.
            size_t rest = text.find_first_not_of(" \t\r\n\v\f", std::min(at, text.size()));
            if (rest != std::string_view::npos)
                fail_here(rest, "more data than the header's counts of records");
        }
        else if (at < text.size())
            fail_here(at, std::to_string(text.size() - at) +
                              " bytes after the last record: more data than the header's counts of records");
        // Reports the bytes not yet told, so the progress total comes to the file's size.
        if (progress && progress->advance(text.size() - told))
            throw run_stopped{"reading"};

        for (size_t k = 0; k < corner_values.size(); ++k)
            layout->per_corner[k] = corner_values[k] > 0 ? uint32_t(corner_values[k]) : 0;
        if (short_faces)
            file.warnings.push_back(where(first_short) + std::to_string(short_faces) +
                                    (short_faces == 1 ? " face" : " faces") +
                                    " of fewer than 3 vertices, the first here: no polygon, copied as it is, and not "
                                    "counted as a face (face numbers pass over it)");
        if (unfinite_points)
            file.warnings.push_back(where(first_unfinite) + "a coordinate that is nan or infinite; " +
                                    std::to_string(unfinite_points) +
                                    (unfinite_points == 1 ? " vertex has one" : " vertices have one") +
                                    ": the faces at such points have no shape the command can judge");
        // A file whose faces were all short, or whose header counts no faces, fails.
        if (file.faces.size() == 0)
            throw input_error(file.name + ": no faces: the mesh is empty");

        // Polygons are added only after every record has passed its checks; point ids count from
        // 1, so index 0 becomes id 1.
        std::vector<uint32_t> ids;
        const face_table &faces = file.faces;
        for (size_t f = 0; f < faces.size(); ++f)
        {
            ids.clear();
            for (int point : faces.points_of(f))
                ids.push_back(uint32_t(point) + 1);
            file.model.add_polygon(ids, POLYTYPE_FACE, no_material, false);
        }
        // The layout reaches the file only after a complete read.
        file.layout = layout;
    }

    std::string where(size_t offset) const
    {
        return layout->coding == ply_layout::encoding::ascii ? "line " + std::to_string(line_of(text, offset)) + ": "
                                                             : "at byte " + std::to_string(offset) + ": ";
    }

    // none marks an element, axis or index property not found in the header.
    static constexpr size_t none = size_t(-1);
    static constexpr int64_t undecided = -1;

    mesh_file &file;
    std::string_view text;
    phase_progress *progress;
    std::shared_ptr<ply_layout> layout;
    std::vector<ply_element> elements;
    size_t vertex_element = none, face_element = none;
    size_t coordinate[3] = {none, none, none};
    int64_t vertices = 0;
    bool big_endian = false;

    // body is the offset of the first byte after the `end_header` line; lines_before_body is the
    // number of header lines.
    size_t body = 0, lines_before_body = 0;
    size_t element = 0;
    uint64_t record = 0;
    // told is the offset last reported to progress.
    size_t at = 0, told = 0;
    size_t line_number = 0; // of the line read, in an ASCII file

    // indices and lists hold the current record's data for take, and are cleared at each record.
    std::vector<int64_t> indices;
    std::vector<list_seen> lists;
    std::vector<int64_t> corner_values; // by face property: values a corner, 0 for none, or undecided

    // Counts for the warnings, each with the offset of the first offending record.
    size_t short_faces = 0, first_short = 0;
    size_t unfinite_points = 0, first_unfinite = 0;
};

} // namespace

mesh_file parse_ply(std::string bytes, std::string name, phase_progress *progress)
{
    mesh_file file;
    file.name = std::move(name);
    file.text = std::move(bytes);
    file.format = mesh_format::ply;
    // An empty file fails before the header is looked at.
    if (file.text.empty())
        throw input_error(file.name + ": the file is empty");
    ply_reader reader(file, progress);
    reader.read();
    return file;
}

} // namespace tool
