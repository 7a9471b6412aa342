// OBJ text as lines and fields, the way both the reader and the writer see
// it: lines end at \n, \r\n or a lone \r; a backslash at the end of a line
// joins the next one to it; a UTF-8 byte-order mark before the first line
// is no part of it; `#` begins a comment wherever it stands, glued to a
// field too (`f 1 2 3#top`), so that no field or name holds one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tool
{

inline bool obj_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The parts of a line, continuations included: [begin, content) its
// indentation, [content, comment) its keyword and data, [comment, end) the
// blanks and comment after them (empty when there is no comment: trailing
// blanks go with the data), [end, next) its line end.
struct obj_line_span
{
    size_t content = 0, comment = 0, end = 0, next = 0;
};

// One line, continuations joined.
struct obj_line
{
    std::string_view text; // without its line end; each continuation joined by a blank
    size_t begin = 0;      // where it starts in the whole text
    size_t number = 0;     // of its first line in the file, from 1
};

// Gives the lines of a text one by one.
class obj_line_reader
{
  public:
    explicit obj_line_reader(std::string_view text);
    bool next(obj_line &line);
    // the line last given was the text's last
    bool at_end() const { return at >= text.size(); }
    // the parts of the line that starts at `begin`
    obj_line_span span(size_t begin) const;

  private:
    size_t line_end(size_t from) const; // the first line-end byte from here, or the text's size
    size_t after(size_t end) const;     // where the line ending at `end` is followed
    bool continued(size_t end) const { return has_backslash && end < text.size() && end > 0 && text[end - 1] == '\\'; }

    std::string_view text;
    size_t at = 0, number = 0;
    bool has_cr = false, has_backslash = false;
    std::string joined;
};

template <typename F> void for_each_obj_line(std::string_view text, F &&visit)
{
    obj_line_reader lines(text);
    for (obj_line line; lines.next(line);)
        visit(line);
}

// The fields of a line after one another.
class obj_fields
{
  public:
    explicit obj_fields(std::string_view line) : at(line.data()), end(line.data() + line.size()) {}

    // skips blanks: whether a field follows before the end or a comment
    bool more()
    {
        while (at < end && obj_blank(*at))
            ++at;
        return at < end && *at != '#';
    }
    // the next field, after more() said there is one
    std::string_view word()
    {
        const char *start = at;
        while (at < end && !obj_blank(*at) && *at != '#')
            ++at;
        return {start, size_t(at - start)};
    }
    // the rest of the line up to a comment, without the blanks around it:
    // a name, which may hold blanks of its own
    std::string_view rest();

  private:
    const char *at, *end;
};

// The line number (from 1) of the byte at `offset`.
size_t line_of(std::string_view text, size_t offset);

} // namespace tool
