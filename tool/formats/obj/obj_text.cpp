/*
 * Splits OBJ text into logical lines for the reader, skipping a leading UTF-8 byte order mark and
 * treating `\n`, `\r\n` or a lone `\r` as a line end. Lines that `continued` reports as going on
 * are joined into one, each join counted as a physical line. `obj_fields::rest` gives what is left
 * of a line before its comment, `line_of` turns a byte offset back into a line number, and `span`
 * marks where a line's content and comment lie.
 */
#include "tool/formats/obj/obj_text.h"

#include <cstring>

namespace tool
{

namespace
{

const std::string_view byte_order_mark = "\xEF\xBB\xBF";

} // namespace

obj_line_reader::obj_line_reader(std::string_view all) : text(all)
{
    // Skipping the mark keeps it out of the first keyword; line numbers still start at 1.
    if (text.starts_with(byte_order_mark))
        at = byte_order_mark.size();
    // most files have neither: their lines are found by memchr alone
    has_cr = std::memchr(text.data(), '\r', text.size()) != nullptr;
    has_backslash = std::memchr(text.data(), '\\', text.size()) != nullptr;
}

size_t obj_line_reader::line_end(size_t from) const
{
    const char *start = text.data() + from;
    size_t left = text.size() - from;
    const void *newline = std::memchr(start, '\n', left);
    size_t end = newline ? size_t(static_cast<const char *>(newline) - text.data()) : text.size();
    // A lone `\r` also ends a line, so the earlier of the first `\r` and `\n` bounds it: for
    // "a\r\nb" the end is the `\r`, and `after` steps over both bytes.
    if (has_cr)
        if (const void *cr = std::memchr(start, '\r', end - from))
            end = size_t(static_cast<const char *>(cr) - text.data());
    return end;
}

size_t obj_line_reader::after(size_t end) const
{
    if (end >= text.size())
        return text.size();
    return text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? end + 2 : end + 1;
}

bool obj_line_reader::next(obj_line &line)
{
    if (at >= text.size())
        return false;
    line.begin = at;
    line.number = ++number;
    size_t end = line_end(at);
    if (!continued(end))
    {
        line.text = text.substr(at, end - at);
        at = after(end);
        return true;
    }
    // A joined line is copied into `joined`, so `line.text` points into the reader and holds only
    // until the next call.
    joined.clear();
    for (size_t from = at;;)
    {
        if (!continued(end))
        {
            joined.append(text, from, end - from);
            at = after(end);
            break;
        }
        // The last character before the end is dropped and a blank takes its place.
        joined.append(text, from, end - 1 - from);
        joined += ' ';
        from = after(end);
        ++number;
        end = line_end(from);
    }
    line.text = joined;
    return true;
}

std::string_view obj_fields::rest()
{
    if (!more())
        return {};
    const char *start = at, *stop = at;
    // The result stops at the last non-blank before any `#`: "usemtl a b # c" gives "a b".
    for (const char *p = at; p < end && *p != '#'; ++p)
        if (!obj_blank(*p))
            stop = p + 1;
    at = end;
    return {start, size_t(stop - start)};
}

size_t line_of(std::string_view text, size_t offset)
{
    size_t line = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            ++line;
    return line;
}

obj_line_span obj_line_reader::span(size_t begin) const
{
    obj_line_span s;
    size_t &content = s.content, &comment = s.comment, &end = s.end;
    end = line_end(begin);
    while (continued(end))
        end = line_end(after(end));
    s.next = after(end);

    content = begin;
    while (content < end && obj_blank(text[content]))
        ++content;
    // a comment begins at any `#`, glued to the data or not
    comment = end;
    for (size_t i = content + 1; i < end; ++i)
        if (text[i] == '#')
        {
            comment = i;
            // The comment's start moves back over the blanks before it, so content ends at the
            // last data character.
            while (comment > content && obj_blank(text[comment - 1]))
                --comment;
            break;
        }
    return s;
}

} // namespace tool
