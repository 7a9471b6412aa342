/*
 * Builds the edited OBJ text by copying each input line's bytes with its own line end, writing a
 * new `f` line in place of each replaced face and leaving out the lines of faces removed with
 * nothing added. Polygons added with no place are appended at the end. write_file_atomically then
 * writes the text to a temporary, syncs it to disk and renames it over the target.
 */
#include "tool/obj_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tool
{

namespace
{

// Indices are kept 0-based and written 1-based, so {4, -1, 2} gives "5//3" and {4, 1, -1} gives
// "5/2".
std::string corner_text(const corner &c)
{
    std::string text = std::to_string(c.point + 1);
    if (c.texcoord >= 0 || c.normal >= 0)
        text += "/" + (c.texcoord >= 0 ? std::to_string(c.texcoord + 1) : "");
    if (c.normal >= 0)
        text += "/" + std::to_string(c.normal + 1);
    return text;
}

// the `f` line of an added polygon, without its line end
std::string face_line(const polygon &added, const obj_face *own, const obj_face *partner)
{
    std::string line = "f";
    for (uint32_t id : added.points)
    {
        const corner *mine = own ? own->corner_of(id) : nullptr;
        const corner *other = partner ? partner->corner_of(id) : nullptr;
        // A point that neither face has gets its bare index: mesh id 7 becomes point 6, written
        // "7".
        corner c = mine ? *mine : other ? *other : corner{int(id) - 1, -1, -1};
        line += " " + corner_text(c);
    }
    return line;
}

// errno is read first, because close and unlink may change it.
[[noreturn]] void failed(const std::string &path, const std::string &temp, int fd)
{
    std::string why = std::strerror(errno);
    if (fd >= 0)
        ::close(fd);
    ::unlink(temp.c_str());
    throw output_error(path + ": cannot write: " + why);
}

} // namespace

rewritten rewrite_obj(const obj_file &input, const mesh &result, const edit_trace &edits)
{
    rewritten out;
    auto face = [&](uint32_t number) -> const obj_face *
    { return number >= 1 && number <= input.faces.size() ? &input.faces[number - 1] : nullptr; };

    // (line, its new text or null for a dropped line), in line order
    std::vector<std::pair<size_t, std::string>> changed;
    std::vector<size_t> dropped;
    for (const edit_trace::replacement &r : edits.replaced)
    {
        // Removed numbers outside 1..faces.size() have no line in the file, so they are skipped.
        const obj_face *own = face(r.removed);
        if (!own)
            continue;
        const polygon *added = r.added ? result.find(r.added) : nullptr;
        if (added)
            changed.emplace_back(own->line, face_line(*added, own, face(r.partner)));
        else
            dropped.push_back(own->line);
    }
    // Once both lists are sorted, the copy loop walks each one forward a single time, in line
    // order.
    std::sort(changed.begin(), changed.end());
    std::sort(dropped.begin(), dropped.end());

    out.text.reserve(input.text.size() + input.text.size() / 8);
    auto next_change = changed.begin();
    auto next_drop = dropped.begin();
    for (size_t line = 0; line < input.lines.size(); ++line)
    {
        // A dropped line is skipped together with its line end.
        if (next_drop != dropped.end() && *next_drop == line)
        {
            ++next_drop;
            continue;
        }
        if (next_change != changed.end() && next_change->first == line)
        {
            out.text += next_change->second;
            out.text += input.line_end(line);
            ++next_change;
            continue;
        }
        const text_line &l = input.lines[line];
        out.text.append(input.text, l.begin, l.next - l.begin);
    }

    for (uint32_t id : edits.unplaced)
        if (const polygon *added = result.find(id))
        {
            // When the input's last line has no line end, one is added so the appended face starts
            // on a line of its own.
            if (!out.text.empty() && out.text.back() != '\n' && out.text.back() != '\r')
                out.text += '\n';
            out.text += face_line(*added, nullptr, nullptr) + "\n";
        }
    return out;
}

void write_file_atomically(const std::string &path, std::string_view text)
{
    std::string temp = path + ".tmp-XXXXXX";
    // mkstemp fills in the XXXXXX in place, so temp holds the name that failed() unlinks.
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw output_error(path + ": cannot write: " + std::strerror(errno));

    // the mode a file created the ordinary way would get, not mkstemp's 0600
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0)
        failed(path, temp, fd);

    for (size_t done = 0; done < text.size();)
    {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failed(path, temp, fd);
        done += size_t(n);
    }
    // The data must be on disk before the rename; otherwise a crash could leave a renamed but
    // incomplete file.
    if (::fsync(fd) != 0)
        failed(path, temp, fd);
    // -1 is passed so that failed() does not close fd a second time.
    if (::close(fd) != 0)
        failed(path, temp, -1);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        failed(path, temp, -1);
}

} // namespace tool
