// The floor of the tool's read and write: one pass that reads an OBJ file,
// splits its lines, parses the v and f lines with std::from_chars, and
// writes the file again with every face formatted anew. Nothing is checked
// beyond what parsing needs; the tool cannot be faster than this.
//
//   obj_floor IN.obj OUT.obj
//
// Prints "read MS write MS" (read: the file read and parsed).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start)
{
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

std::string read_all(const char *path)
{
    int fd = ::open(path, O_RDONLY);
    struct stat st
    {
    };
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return {};
    std::string text(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size())
    {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fd);
    text.resize(got);
    return text;
}

const char *skip_blanks(const char *at, const char *end)
{
    while (at < end && (*at == ' ' || *at == '\t'))
        ++at;
    return at;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: obj_floor IN.obj OUT.obj\n");
        return 2;
    }
    auto start = clock_type::now();
    std::string text = read_all(argv[1]);

    // per line its start; per face its line and corners' point numbers
    std::vector<double> points;
    std::vector<uint32_t> line_starts, face_lines, corner_start, corners;
    const char *begin = text.data(), *end = begin + text.size();
    for (const char *at = begin; at < end;)
    {
        const char *eol = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
        if (!eol)
            eol = end;
        line_starts.push_back(uint32_t(at - begin));
        if (eol - at > 2 && at[0] == 'v' && at[1] == ' ')
        {
            const char *p = at + 2;
            for (int k = 0; k < 3; ++k)
            {
                double value = 0;
                p = std::from_chars(skip_blanks(p, eol), eol, value).ptr;
                points.push_back(value);
            }
        }
        else if (eol - at > 2 && at[0] == 'f' && at[1] == ' ')
        {
            face_lines.push_back(uint32_t(line_starts.size() - 1));
            corner_start.push_back(uint32_t(corners.size()));
            for (const char *p = skip_blanks(at + 2, eol); p < eol; p = skip_blanks(p, eol))
            {
                uint32_t index = 0;
                p = std::from_chars(p, eol, index).ptr;
                corners.push_back(index);
                while (p < eol && *p != ' ' && *p != '\t')
                    ++p; // texture and normal indices
            }
        }
        at = eol + 1;
    }
    line_starts.push_back(uint32_t(text.size()));
    corner_start.push_back(uint32_t(corners.size()));
    double read_ms = ms_since(start);

    // every line copied but the faces, which are formatted anew
    start = clock_type::now();
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t next_face = 0;
    for (size_t line = 0; line + 1 < line_starts.size(); ++line)
    {
        if (next_face < face_lines.size() && face_lines[next_face] == line)
        {
            out += 'f';
            for (uint32_t c = corner_start[next_face]; c < corner_start[next_face + 1]; ++c)
            {
                char number[16];
                out += ' ';
                out.append(number, std::to_chars(number, number + sizeof number, corners[c]).ptr);
            }
            out += '\n';
            ++next_face;
        }
        else
            out.append(text, line_starts[line], line_starts[line + 1] - line_starts[line]);
    }
    std::FILE *file = std::fopen(argv[2], "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0)
    {
        std::perror(argv[2]);
        return 2;
    }
    std::printf("read %.1f write %.1f points %zu faces %zu\n", read_ms, ms_since(start), points.size() / 3,
                face_lines.size());
    return 0;
}
