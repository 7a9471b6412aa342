/*
 * Reads ASCII OFF text into a mesh_file and writes it back with only the index numbers of replaced
 * faces changed. off_reader walks the text once, line by line: an optional keyword, the counts,
 * then exactly that many vertex lines and face lines, with blank and comment-only lines skipped
 * anywhere. Each face records the offset of its count word as its line_begin, and polygons are
 * added to the model only after every line has passed its checks. write_off uses those offsets to
 * swap index words in place, and it refuses edits that would change a face line's length in
 * corners or the file's counts.
 */
#include "tool/formats/off/off.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "tool/formats/gathered_writes.h"
#include "tool/formats/replaced_faces.h"

namespace tool
{

namespace
{

// The material name that finish() gives every polygon; OFF face lines carry none.
const char *const no_material = "(no material)";

// \r counts as a blank, so the last word of a CRLF line ends before it, and a line holding only \r
// has no words.
bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The words of a line up to its comment.
void split(std::string_view line, std::vector<std::string_view> &words)
{
    words.clear();
    size_t at = 0;
    // A `#` ends the line's data even when glued to a word: `3 0 1 2#x` gives the four words `3 0
    // 1 2`.
    while (at < line.size() && line[at] != '#')
    {
        if (blank(line[at]))
        {
            ++at;
            continue;
        }
        size_t start = at;
        while (at < line.size() && !blank(line[at]) && line[at] != '#')
            ++at;
        words.push_back(line.substr(start, at - start));
    }
}

// The whole word must be one integer: `3x` or an empty word fails, because the parse must end at
// the word's end.
bool integer(std::string_view word, int64_t &value)
{
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size();
}

bool number(std::string_view word, double &value)
{
    // std::from_chars takes no leading `+`, so it is dropped here; a value outside the double
    // range still counts as a number.
    if (!word.empty() && word[0] == '+')
        word.remove_prefix(1);
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return (error == std::errc() || error == std::errc::result_out_of_range) && end == word.data() + word.size();
}

// `words` always holds the words of the line last read, as views into the file's text, and `at` is
// the offset where the next line begins.
class off_reader
{
  public:
    off_reader(mesh_file &into, phase_progress *watching) : file(into), text(into.text), progress(watching)
    {
        file.names.emplace_back();
        file.attributes.emplace_back();
    }

    void read()
    {
        // A UTF-8 byte-order mark before the first line is skipped.
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            at = 3;
        if (!next_line())
            throw input_error(file.name + ": no data: not an OFF file");
        read_keyword();
        // With the keyword alone on its line (`OFF`), the counts are on the next data line; `OFF 8
        // 6 12` leaves them in `words` already, as does a file that begins with its counts.
        if (words.empty() && !next_line())
            fail("the file ends before the counts of vertices and faces");
        read_counts();
        for (int64_t v = 0; v < vertices; ++v)
        {
            if (!next_line())
                fail("the file ends after " + std::to_string(v) + " of the " + std::to_string(vertices) +
                     " vertices the counts give: it is cut short, or the counts are more than its data");
            read_vertex();
        }
        for (int64_t f = 0; f < faces_counted; ++f)
        {
            if (!next_line())
                fail("the file ends after " + std::to_string(f) + " of the " + std::to_string(faces_counted) +
                     " faces the counts give: it is cut short, or the counts are more than its data");
            read_face();
        }
        // Any data line after the last counted face fails; blank and comment-only lines have
        // already been skipped by next_line.
        if (next_line())
            fail("more data than the counts of vertices and faces give");
        // Reports the bytes not yet told, so the progress total comes to the file's size.
        if (progress && progress->advance(text.size() - told))
            throw run_stopped{"reading"};
        finish();
    }

  private:
    // Messages name the line last read by next_line.
    [[noreturn]] void fail(const std::string &what) const
    {
        throw input_error(file.name + ":" + std::to_string(line_number) + ": " + what);
    }

    // the next line with data, its words in `words`; false at the end
    bool next_line()
    {
        while (at < text.size())
        {
            // Only \n ends a line; a \r before it is split off as a blank.
            size_t end = text.find('\n', at);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view line = text.substr(at, end - at);
            line_begin = at;
            // After a last line with no \n, at is one past the text's size, which ends the loop on
            // the next call.
            at = end + 1;
            ++line_number;
            split(line, words);
            // Progress is told once per 256 KiB (1 << 18 bytes) read rather than per line; told
            // holds the offset last reported.
            if (progress && at - told >= (size_t(1) << 18))
            {
                if (progress->advance(at - told))
                    throw run_stopped{"reading"};
                told = at;
            }
            if (!words.empty())
                return true;
        }
        return false;
    }

    void read_keyword()
    {
        std::string_view word = words[0];
        // Matches `OFF`, `COFF`, `NOFF`, `STOFF` and the like: the word ends in OFF and its prefix
        // holds only S, T, C, N, 4 and n. find_first_not_of returns the prefix's length only when
        // every prefix letter is one of these; for `OFF` alone it returns 0, which equals size -
        // 3.
        bool keyword = word.size() >= 3 && word.substr(word.size() - 3) == "OFF" &&
                       word.find_first_not_of("STCN4n") == word.size() - 3;
        if (!keyword)
        {
            // no keyword: the counts come first
            int64_t count = 0;
            // The word is only checked here to be an integer; read_counts reads it as the vertex
            // count.
            if (!integer(word, count))
                fail("the first line is neither `OFF` nor the counts of vertices and faces: not an OFF file");
            return;
        }
        // A 4 or n in the prefix marks points that do not have three coordinates, and those lines
        // are not read.
        if (word.find_first_of("4n") != std::string_view::npos)
            fail("'" + std::string(word) + "': vertices of other than three coordinates are not read");
        words.erase(words.begin());
        if (!words.empty() && words[0] == "BINARY")
            fail("a binary OFF file is not read: write it as ASCII");
    }

    void read_counts()
    {
        int64_t edges = 0;
        // Two or three counts are allowed; the edge count is checked to be a number and then
        // ignored.
        if (words.size() < 2 || words.size() > 3 || !integer(words[0], vertices) || !integer(words[1], faces_counted) ||
            (words.size() == 3 && !integer(words[2], edges)) || vertices < 0 || faces_counted < 0)
            fail("the counts line is `VERTICES FACES EDGES`, three whole numbers");
        // Point indices are stored as int, so the vertex count must fit in int; faces are limited
        // to the uint32_t range.
        if (vertices > std::numeric_limits<int>::max() || faces_counted > std::numeric_limits<uint32_t>::max())
            fail("more vertices or faces than the tool can hold");
    }

    void read_vertex()
    {
        double xyz[3] = {0, 0, 0};
        if (words.size() < 3)
            fail("a vertex line holds x, y and z: this one has " + std::to_string(words.size()) +
                 (words.size() == 1 ? " number" : " numbers"));
        // Words after the third are still checked as numbers but are dropped: `1 2 3 0.5 0.5 0.5`
        // gives the point (1, 2, 3).
        for (size_t k = 0; k < words.size(); ++k)
        {
            double value = 0;
            if (!number(words[k], value))
                fail("'" + std::string(words[k].substr(0, 20)) + "' is no number (vertex " +
                     std::to_string(file.model.point_count()) + ", from 0)");
            if (k < 3)
                xyz[k] = value;
        }
        // A nan or infinite coordinate does not stop the read; it is counted, and the first such
        // line is kept for the warning.
        if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]))
            if (unfinite_points++ == 0)
                first_unfinite = line_number;
        file.model.add_point({xyz[0], xyz[1], xyz[2]});
    }

    void read_face()
    {
        face_table &faces = file.faces;
        int64_t count = 0;
        if (!integer(words[0], count) || count < 0)
            fail("a face line begins with its number of vertices: '" + std::string(words[0].substr(0, 20)) +
                 "' is none");
        // Words beyond the count are allowed as colour values: `3 0 1 2 1 0 0` is a triangle
        // followed by three numbers, each checked.
        if (int64_t(words.size()) - 1 < count)
            fail("a face of " + std::to_string(count) + " vertices lists " + std::to_string(words.size() - 1));
        for (size_t k = size_t(count) + 1; k < words.size(); ++k)
        {
            double value = 0;
            if (!number(words[k], value))
                fail("'" + std::string(words[k].substr(0, 20)) + "' after the face's vertices is no colour value");
        }
        size_t first = faces.points.size();
        for (int64_t k = 1; k <= count; ++k)
        {
            int64_t index = 0;
            if (!integer(words[size_t(k)], index))
                fail("'" + std::string(words[size_t(k)].substr(0, 20)) + "' is no vertex number");
            // Indices count from 0 and must be below the vertex count, even on a face that is then
            // dropped as short.
            if (index < 0 || index >= vertices)
                fail("face " + std::to_string(faces.size() + 1) + " refers to vertex " + std::to_string(index) +
                     ", but the file has " + std::to_string(vertices) + " (numbered from 0)");
            faces.points.push_back(int(index));
        }
        // A face of 0, 1 or 2 corners has its corners taken back out of the list and is not added,
        // so later face numbers skip it.
        if (count < 3)
        {
            faces.points.resize(first);
            if (short_faces++ == 0)
                first_short = line_number;
            return;
        }
        if (faces.points.size() > std::numeric_limits<uint32_t>::max())
            fail("too many corners");
        // line_begin is the offset of the count word, words[0], in the file's text; write_off
        // starts rewriting from there.
        faces.add_face(count, size_t(words[0].data() - text.data()), 0);
    }

    void finish()
    {
        // All short faces produce one warning, which names the line of the first.
        if (short_faces)
            file.warnings.push_back("line " + std::to_string(first_short) + ": " + std::to_string(short_faces) +
                                    (short_faces == 1 ? " face" : " faces") +
                                    " of fewer than 3 vertices, the first here: no polygon, copied as it is, and not "
                                    "counted as a face (face numbers pass over it)");
        if (unfinite_points)
            file.warnings.push_back("line " + std::to_string(first_unfinite) +
                                    ": a coordinate that is nan or infinite; " + std::to_string(unfinite_points) +
                                    (unfinite_points == 1 ? " vertex has one" : " vertices have one") +
                                    ": the faces at such points have no shape the command can judge");
        if (file.faces.size() == 0)
            throw input_error(file.name + ": no faces: the mesh is empty");
        // The model's point ids count from 1, so file index 0 becomes id 1.
        std::vector<uint32_t> ids;
        const face_table &faces = file.faces;
        for (size_t f = 0; f < faces.size(); ++f)
        {
            ids.clear();
            for (int point : faces.points_of(f))
                ids.push_back(uint32_t(point) + 1);
            file.model.add_polygon(ids, POLYTYPE_FACE, no_material, false);
        }
    }

    mesh_file &file;
    std::string_view text;
    phase_progress *progress;
    size_t at = 0, told = 0, line_begin = 0, line_number = 0;
    std::vector<std::string_view> words;
    int64_t vertices = 0, faces_counted = 0;
    size_t short_faces = 0, first_short = 0;
    size_t unfinite_points = 0, first_unfinite = 0;
};

} // namespace

// An empty file fails here, before the reader looks for a keyword.
mesh_file parse_off(std::string bytes, std::string name, phase_progress *progress)
{
    mesh_file file;
    file.name = std::move(name);
    file.text = std::move(bytes);
    file.format = mesh_format::off;
    if (file.text.empty())
        throw input_error(file.name + ": the file is empty");
    off_reader reader(file, progress);
    reader.read();
    return file;
}

// Before writing any byte, this throws if a face was replaced by a polygon of another size (fate
// dropped or looked_up) or if a polygon was added in no face's place, since neither fits an OFF
// file in place.
void write_off(const mesh_file &input, const mesh &result, const edit_trace &edits, byte_sink &out)
{
    const face_table &faces = input.faces;
    replaced_faces replaced(input, result, edits);
    for (uint8_t fate : replaced.fates)
        if (fate == dropped || fate == looked_up)
            throw output_error(input.name + ": the command replaced a face by a polygon of another size, which an "
                                            "OFF file's face lines cannot take in place");
    if (!edits.unplaced.empty())
        throw output_error(input.name +
                           ": the command added polygons in no face's place, which an OFF file's counts cannot take");

    std::string_view text = input.text;
    gathered_writes gathered(out);
    std::vector<std::string_view> words;
    size_t from = 0;
    for (size_t f = 0; f < faces.size(); ++f)
    {
        // Only placed faces are rewritten; every other line passes unchanged inside the copied
        // ranges.
        if (replaced.fates[f] != placed)
            continue;
        size_t begin = faces.line_begin[f];
        // find returns npos for a last line with no \n; the min brings that to the text's size.
        size_t end = std::min(text.find('\n', begin), text.size());
        split(text.substr(begin, end - begin), words);
        std::span<const uint32_t> points = replaced.points(faces, f, result, edits);
        size_t partner = replaced.partner(faces, f, edits);

        gathered.copy(text.substr(from, begin - from));
        // the count stays; the index numbers change, their blanks and what follows them stay
        size_t at = begin;
        // Each index word is replaced by the file vertex of the matching new point, while the
        // bytes between the words stay: `3  0 1 2 # t` with new vertices 4, 1, 2 becomes `3  4 1 2
        // # t`.
        for (size_t j = 0; j < points.size(); ++j)
        {
            std::string_view word = words[j + 1];
            size_t start = size_t(word.data() - text.data());
            gathered.copy(text.substr(at, start - at));
            gathered.copy(std::to_string(file_vertex(input, points[j], f, partner)));
            at = start + word.size();
        }
        // from is set to just past the last index, so a colour, a comment and the line end after
        // it are copied with the next range.
        from = at;
    }
    gathered.copy(text.substr(from));
    gathered.flush();
}

} // namespace tool
