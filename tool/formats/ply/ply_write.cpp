/*
 * Rewrites a PLY file's bytes so that only the face records of placed faces change, and copies
 * everything else through unchanged. The constructor refuses any edit that would change a record's
 * length or the face count, so each placed face keeps its corner count. write walks the faces in
 * order and parses each placed face's record, and its partner's, with binary_record or
 * ascii_record. It overwrites the vertex indices and per-corner values in a copy, then hands the
 * gap before the record and the new record to a gathered_writes sink. The gap copy assumes that
 * line_begin rises with the face number.
 */
#include "tool/formats/ply/ply.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>

#include "tool/formats/gathered_writes.h"
#include "tool/formats/replaced_faces.h"

namespace tool
{

namespace
{

// Where a face record's values lie: for each property, its first value (a
// byte offset in a binary record, a word in an ASCII one) and how many.
struct value_span
{
    size_t first = 0, count = 0;
};

// One parsed face record: `properties` follows layout.face.properties in order, giving byte
// offsets for binary data and indices into `words` for ASCII.
struct face_record
{
    std::vector<value_span> properties;
    std::vector<std::string_view> words; // of an ASCII record: every word of its line
    size_t end = 0;                      // one past its last byte (an ASCII line's, before its line end)
};

// Walks the record from `begin`, adding each property's size; a list's count prefix is read first,
// in the file's byte order. E.g. a lone `list uchar int` property at begin 100 with count 3 gives
// the span {101, 3} and end 113.
void binary_record(const ply_layout &layout, std::string_view text, size_t begin, face_record &record)
{
    bool big = layout.coding == ply_layout::encoding::big_endian;
    record.properties.clear();
    size_t at = begin;
    for (const ply_property &p : layout.face.properties)
    {
        if (!p.list)
        {
            record.properties.push_back({at, 1});
            at += ply_size(p.type);
            continue;
        }
        size_t count = size_t(ply_integer_at(text.data() + at, p.count_type, big));
        at += ply_size(p.count_type);
        record.properties.push_back({at, count});
        at += count * ply_size(p.type);
    }
    record.end = at;
}

// Splits the line at blanks into words, then hands them to properties in order: a scalar takes one
// word, and a list takes its count word and then that many values. E.g. "3 0 1 2" under one list
// property gives four words and the span {1, 3}.
void ascii_record(const ply_layout &layout, std::string_view text, size_t begin, face_record &record)
{
    record.properties.clear();
    record.words.clear();
    size_t end = text.find('\n', begin);
    // A last line without '\n' runs to the end of the text.
    record.end = end == std::string_view::npos ? text.size() : end;
    if (record.end > begin && text[record.end - 1] == '\r')
        --record.end;
    std::string_view line = text.substr(begin, record.end - begin);
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    for (size_t at = 0; at < line.size();)
    {
        while (at < line.size() && blank(line[at]))
            ++at;
        if (at == line.size())
            break;
        size_t start = at;
        while (at < line.size() && !blank(line[at]))
            ++at;
        record.words.push_back(line.substr(start, at - start));
    }
    size_t word = 0;
    for (const ply_property &p : layout.face.properties)
    {
        if (!p.list)
        {
            record.properties.push_back({word++, 1});
            continue;
        }
        size_t count = 0;
        std::string_view w = record.words[word++];
        // If the count word is not a number, from_chars leaves count at 0 and the list is taken as
        // empty.
        std::from_chars(w.data(), w.data() + w.size(), count);
        record.properties.push_back({word, count});
        word += count;
    }
}

// Writes the low ply_size(type) bytes of value to `at`, least significant first unless big_endian;
// higher bytes are dropped.
void store(char *at, int64_t value, ply_type type, bool big_endian)
{
    unsigned char bytes[8];
    size_t size = ply_size(type);
    uint64_t bits = uint64_t(value);
    for (size_t i = 0; i < size; ++i)
        bytes[big_endian ? size - 1 - i : i] = uint8_t(bits >> (8 * i));
    std::memcpy(at, bytes, size);
}

class ply_writer
{
  public:
    ply_writer(const mesh_file &in, const mesh &result, const edit_trace &trace)
        : input(in), layout(dynamic_cast<const ply_layout &>(*in.layout)), faces(in.faces), edits(trace),
          replaced(in, result, trace)
    {
        // After these checks only kept and placed faces remain, and each placed polygon has
        // exactly its face's corner count.
        for (uint8_t fate : replaced.fates)
            if (fate == dropped || fate == looked_up)
                throw output_error(input.name + ": the command replaced a face by a polygon of another size, "
                                                "which a PLY file's records cannot take in place");
        if (!edits.unplaced.empty())
            throw output_error(input.name + ": the command added polygons in no face's place, which a PLY "
                                            "file's counts cannot take in place");
    }

    // For each placed face, the untouched text since the previous rewritten record is copied
    // first, then the new record. `from` moves to the record's end, so the line end and following
    // bytes go out with the next gap or the final copy.
    void write(byte_sink &out, const mesh &result)
    {
        std::string_view text = input.text;
        size_t from = 0;
        std::string anew;
        gathered_writes gathered(out);
        for (size_t f = 0; f < faces.size(); ++f)
        {
            if (replaced.fates[f] != placed)
                continue;
            size_t begin = faces.line_begin[f];
            std::span<const uint32_t> points = replaced.points(faces, f, result, edits);
            // partner is a face index, or size_t(-1) for none; the partner record is read only
            // when it exists. A stale partner_record is harmless then, because source never points
            // outside the own face.
            size_t partner = replaced.partner(faces, f, edits);
            read(begin, own_record);
            if (partner < faces.size())
                read(faces.line_begin[partner], partner_record);
            const face_record &own = own_record, &other = partner_record;
            anew.clear();
            if (layout.coding == ply_layout::encoding::ascii)
                rewrite_ascii(anew, text.substr(begin, own.end - begin), own, other, points, f, partner);
            else
                rewrite_binary(anew, text, begin, own, other, points, f, partner);
            gathered.copy(text.substr(from, begin - from));
            gathered.copy(anew);
            from = own.end;
        }
        gathered.copy(text.substr(from));
        gathered.flush();
    }

  private:
    void read(size_t begin, face_record &record) const
    {
        if (layout.coding == ply_layout::encoding::ascii)
            ascii_record(layout, input.text, begin, record);
        else
            binary_record(layout, input.text, begin, record);
    }

    // Where corner j of the new polygon (at point `id`) takes its values from:
    // the record (own or the partner's) and the corner's place in it.
    std::pair<bool, size_t> source(uint32_t id, size_t own, size_t partner) const
    {
        // k counts corners across the whole points table; subtracting the face's first corner
        // turns it into a corner position within that face's record. size_t(-1) means neither face
        // has a corner at the point.
        uint32_t k = source_corner(faces, id, own, partner);
        if (k == uint32_t(-1))
            return {false, size_t(-1)};
        if (k >= faces.first(own) && k < faces.end(own))
            return {true, k - faces.first(own)};
        return {false, k - faces.first(partner)};
    }

    void rewrite_binary(std::string &anew, std::string_view text, size_t begin, const face_record &own,
                        const face_record &other, std::span<const uint32_t> points, size_t f, size_t partner) const
    {
        bool big = layout.coding == ply_layout::encoding::big_endian;
        // The record is copied whole, so bytes that are not rewritten keep their values: scalars,
        // the list count, and corners with no source.
        anew.assign(text.substr(begin, own.end - begin));
        const ply_property &index = layout.face.properties[layout.indices];
        size_t index_size = ply_size(index.type);
        // Index values go where the index list's values begin, offset by begin because anew starts
        // there; the count prefix stays valid since points.size() equals the old corner count.
        for (size_t j = 0; j < points.size(); ++j)
            store(anew.data() + own.properties[layout.indices].first - begin + j * index_size,
                  file_vertex(input, points[j], f, partner), index.type, big);
        for (size_t p = 0; p < layout.per_corner.size(); ++p)
        {
            // `each` is the number of bytes one corner takes in property p: per_corner[p] values
            // of its type. Zero marks a property that does not hold per-corner values.
            size_t each = layout.per_corner[p] * ply_size(layout.face.properties[p].type);
            if (each == 0)
                continue;
            for (size_t j = 0; j < points.size(); ++j)
            {
                auto [from_own, corner] = source(points[j], f, partner);
                if (corner == size_t(-1))
                    continue;
                const face_record &from = from_own ? own : other;
                // Copies the source corner's values into slot j, so values follow their point even
                // when the new polygon orders its corners differently.
                std::memcpy(anew.data() + own.properties[p].first - begin + j * each,
                            text.data() + from.properties[p].first + corner * each, each);
            }
        }
    }

    void rewrite_ascii(std::string &anew, std::string_view line, const face_record &own, const face_record &other,
                       std::span<const uint32_t> points, size_t f, size_t partner)
    {
        // each word's new text, by word; the new numbers are written into
        // `numbers`, made large enough first so that the views stay valid
        words.assign(own.words.begin(), own.words.end());
        numbers.clear();
        // Twelve characters per point covers an int's longest text, 11 characters for -2147483648,
        // so append never reallocates.
        numbers.reserve(points.size() * 12);
        const value_span &index = own.properties[layout.indices];
        for (size_t j = 0; j < points.size(); ++j)
        {
            char digits[12];
            char *end = std::to_chars(digits, digits + sizeof digits, file_vertex(input, points[j], f, partner)).ptr;
            size_t at = numbers.size();
            numbers.append(digits, end);
            words[index.first + j] = std::string_view(numbers).substr(at);
        }
        for (size_t p = 0; p < layout.per_corner.size(); ++p)
        {
            size_t each = layout.per_corner[p];
            if (each == 0)
                continue;
            for (size_t j = 0; j < points.size(); ++j)
            {
                auto [from_own, corner] = source(points[j], f, partner);
                if (corner == size_t(-1))
                    continue;
                const face_record &from = from_own ? own : other;
                // The copied words are views into the input text, so each value keeps its original
                // spelling.
                for (size_t v = 0; v < each; ++v)
                    words[own.properties[p].first + j * each + v] =
                        from.words[from.properties[p].first + corner * each + v];
            }
        }
        // the line again, its blanks as they were
        size_t at = 0;
        for (size_t w = 0; w < own.words.size(); ++w)
        {
            // Each original word's offset within `line` locates the blanks before it, which are
            // kept while the word's text is swapped. `line` stops before the line end, which write
            // carries over in the next copy.
            size_t start = size_t(own.words[w].data() - line.data());
            anew.append(line.substr(at, start - at));
            anew.append(words[w]);
            at = start + own.words[w].size();
        }
        anew.append(line.substr(at));
    }

    const mesh_file &input;
    const ply_layout &layout;
    const face_table &faces;
    const edit_trace &edits;
    replaced_faces replaced;
    face_record own_record, partner_record; // the records read, kept for their room
    // The words of the ASCII line being rebuilt, viewing either the input text or `numbers`.
    std::vector<std::string_view> words;
    std::string numbers;
};

} // namespace

void write_ply(const mesh_file &input, const mesh &result, const edit_trace &edits, byte_sink &out)
{
    // Any output_error is thrown here, before a single byte reaches `out`.
    ply_writer writer(input, result, edits);
    writer.write(out, result);
}

} // namespace tool
