// The floor of the whole job: the command's edit of an OBJ file done by a
// program written for speed and nothing else. It reads the file with one
// read(), parses the v and f lines with std::from_chars, takes every face of
// three points in file order, orders them as the command does (the positive
// side of x = 0 first), pairs each with the partner the command would give
// it, spins each pair's shared edge and writes the file again, copied but
// for the spun faces' lines. No report, no checks: the tool cannot be
// faster than this.
//
//   job_floor IN.obj OUT.obj
//
// Prints "read MS order MS pair MS spin MS write MS points N faces N pairs N"
// (read: the file read and parsed; write: the output built and written).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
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

using tri = std::array<uint32_t, 3>; // point numbers, counted from 0

bool lists(const tri &t, uint32_t id)
{
    return t[0] == id || t[1] == id || t[2] == id;
}

// the command's adjacency: the current triangle's entries that the candidate
// lists, exactly two of them
bool accepts(const tri &candidate, const tri &current)
{
    return lists(candidate, current[0]) + lists(candidate, current[1]) + lists(candidate, current[2]) == 2;
}

struct mesh
{
    std::vector<double> x;                      // per point
    std::vector<tri> corners;                   // per triangle, in file order
    std::vector<uint32_t> line_begin, line_end; // per triangle, its f line in the text (no line end)
};

mesh parse(const std::string &text)
{
    mesh m;
    const char *begin = text.data(), *end = begin + text.size();
    for (const char *at = begin; at < end;)
    {
        const char *eol = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
        if (!eol)
            eol = end;
        if (eol - at > 2 && at[0] == 'v' && at[1] == ' ')
        {
            double xyz[3] = {};
            const char *p = at + 2;
            for (double &value : xyz)
                p = std::from_chars(skip_blanks(p, eol), eol, value).ptr;
            m.x.push_back(xyz[0]);
        }
        else if (eol - at > 2 && at[0] == 'f' && at[1] == ' ')
        {
            tri t{};
            size_t count = 0;
            for (const char *p = skip_blanks(at + 2, eol); p < eol; p = skip_blanks(p, eol))
            {
                long index = 0;
                p = std::from_chars(p, eol, index).ptr;
                if (count < 3)
                    t[count] = uint32_t(index < 0 ? long(m.x.size()) + index : index - 1);
                ++count;
                while (p < eol && *p != ' ' && *p != '\t')
                    ++p; // texture and normal indices
            }
            if (count == 3)
            {
                m.corners.push_back(t);
                m.line_begin.push_back(uint32_t(at - begin));
                m.line_end.push_back(uint32_t(eol - begin - (eol > at && eol[-1] == '\r')));
            }
        }
        at = eol + 1;
    }
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: job_floor IN.obj OUT.obj\n");
        return 2;
    }
    auto start = clock_type::now();
    std::string text = read_all(argv[1]);
    mesh m = parse(text);
    double read_ms = ms_since(start);

    // the positive side first, each side in file order; the sum in the
    // command's order, so that it rounds as the command's does
    start = clock_type::now();
    uint32_t n = uint32_t(m.corners.size());
    std::vector<uint32_t> order(n);
    std::vector<tri> at(n); // the corners by position in order
    uint32_t positives = 0;
    for (uint32_t t = 0; t < n; ++t)
    {
        const tri &c = m.corners[t];
        double s = m.x[c[0]] + m.x[c[1]];
        if (s + m.x[c[2]] > 0.0)
            order[positives++] = t;
    }
    for (uint32_t t = 0, rest = positives; t < n; ++t)
    {
        const tri &c = m.corners[t];
        double s = m.x[c[0]] + m.x[c[1]];
        if (!(s + m.x[c[2]] > 0.0))
            order[rest++] = t;
    }
    for (uint32_t pos = 0; pos < n; ++pos)
        at[pos] = m.corners[order[pos]];
    double order_ms = ms_since(start);

    // per point the positions that list it, increasing; each triangle once
    // in the list of each of its distinct points
    start = clock_type::now();
    size_t points = m.x.size();
    std::vector<uint32_t> first(points + 1), head(points + 1);
    auto distinct = [](const tri &c, int k)
    { return k == 0 || (k == 1 && c[1] != c[0]) || (k == 2 && c[2] != c[0] && c[2] != c[1]); };
    for (const tri &c : at)
        for (int k = 0; k < 3; ++k)
            first[c[k] + 1] += distinct(c, k);
    for (size_t p = 0; p < points; ++p)
        first[p + 1] += first[p];
    std::vector<uint32_t> positions(first[points]);
    std::copy(first.begin(), first.end(), head.begin());
    for (uint32_t pos = 0; pos < n; ++pos)
        for (int k = 0; k < 3; ++k)
            if (distinct(at[pos], k))
                positions[head[at[pos][k]]++] = pos;
    std::copy(first.begin(), first.end(), head.begin());

    // the earliest later free position the command accepts; every accepted
    // candidate lists the first or the second of three distinct ids, and
    // the repeated one of (x, x, y); (x, x, x) pairs with nothing
    std::vector<uint8_t> taken(n);
    std::vector<std::array<uint32_t, 2>> pairs; // triangles, first and partner
    pairs.reserve(n / 2);
    for (uint32_t o = 0; o + 1 < n; ++o)
    {
        // the lists of the triangles a few positions on, fetched ahead: on a
        // shuffled mesh each is a cache miss
        if (o + 16 < n)
            for (int k = 0; k < 2; ++k)
                __builtin_prefetch(&head[at[o + 16][k]]);
        if (o + 8 < n)
            for (int k = 0; k < 2; ++k)
                __builtin_prefetch(positions.data() + head[at[o + 8][k]]);
        if (taken[o])
            continue;
        const tri &c = at[o];
        uint32_t walked[2] = {c[0], c[1]};
        int lists_walked = 2;
        if (c[0] == c[1] && c[1] == c[2])
            continue;
        if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2])
            walked[0] = c[0] == c[1] || c[0] == c[2] ? c[0] : c[1], lists_walked = 1;
        uint32_t best = UINT32_MAX;
        for (int w = 0; w < lists_walked; ++w)
        {
            uint32_t point = walked[w], end = first[point + 1];
            uint32_t i = head[point];
            while (i < end && (positions[i] <= o || taken[positions[i]]))
                ++i;
            head[point] = i; // what lies before is of no use to any later o
            for (; i < end && positions[i] < best; ++i)
                if (!taken[positions[i]] && accepts(at[positions[i]], c))
                {
                    best = positions[i];
                    break;
                }
        }
        if (best != UINT32_MAX)
        {
            pairs.push_back({order[o], order[best]});
            taken[best] = 1;
        }
    }
    double pair_ms = ms_since(start);

    // the spin: the new corners of each spun triangle, by triangle
    start = clock_type::now();
    std::vector<tri> spun(n);
    std::vector<uint8_t> is_spun(n);
    for (size_t k = 0; k < pairs.size(); ++k)
    {
        auto [a, b] = pairs[k];
        const tri &pa = m.corners[a], &pb = m.corners[b];
        int i = 0, j = 0;
        while (i < 3 && lists(pb, pa[i]))
            ++i;
        while (j < 3 && lists(pa, pb[j]))
            ++j;
        if (i == 3 || j == 3)
            continue; // no apex: the command leaves the pair
        uint32_t p = pa[i], u = pa[(i + 1) % 3], v = pa[(i + 2) % 3], q = pb[j];
        bool front = 2 * k < positives;
        spun[b] = front ? tri{p, u, q} : tri{p, q, v};
        spun[a] = front ? tri{q, v, p} : tri{q, p, u};
        is_spun[a] = is_spun[b] = 1;
    }
    double spin_ms = ms_since(start);

    // the text copied, each spun face's line written anew
    start = clock_type::now();
    std::string out;
    out.resize(text.size() + 2 * pairs.size() * 40); // a new line is at most 34 bytes
    char *put = out.data();
    size_t copied = 0;
    for (uint32_t t = 0; t < n; ++t)
    {
        if (!is_spun[t])
            continue;
        size_t gap = m.line_begin[t] - copied;
        std::memcpy(put, text.data() + copied, gap);
        put += gap;
        *put++ = 'f';
        for (uint32_t point : spun[t])
        {
            *put++ = ' ';
            put = std::to_chars(put, put + 16, point + 1).ptr;
        }
        copied = m.line_end[t];
    }
    std::memcpy(put, text.data() + copied, text.size() - copied);
    put += text.size() - copied;
    int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    size_t size = size_t(put - out.data()), written = 0;
    while (fd >= 0 && written < size)
    {
        ssize_t w = ::write(fd, out.data() + written, size - written);
        if (w <= 0)
            break;
        written += size_t(w);
    }
    if (fd < 0 || written != size || ::close(fd) != 0)
    {
        std::perror(argv[2]);
        return 2;
    }
    double write_ms = ms_since(start);
    std::printf("read %.1f order %.1f pair %.1f spin %.1f write %.1f points %zu faces %u pairs %zu\n", read_ms,
                order_ms, pair_ms, spin_ms, write_ms, points, n, pairs.size());
    return 0;
}
