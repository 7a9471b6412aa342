#include "tool/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "tool/formats/obj/obj_read.h"

namespace tool
{

namespace
{

// closes the file however the reading ends
struct open_file
{
    int fd;
    ~open_file()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Not a checksum against attack, but any accidental change of the bytes
// (an edit, a truncation, another file renamed over the path) changes it.
uint64_t digest_of(std::string_view bytes)
{
    uint64_t h = 0x243F6A8885A308D3ull ^ bytes.size();
    size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8)
    {
        uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    for (; at < bytes.size(); ++at)
        h = (h ^ uint8_t(bytes[at])) * 0x100000001B3ull;
    return h ^ (h >> 32);
}

} // namespace

void set_aside_bytes::release(std::string &text, const std::string &from)
{
    struct stat info
    {
    };
    if (is_stdin(from) || ::stat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        uint64_t(info.st_size) != text.size())
        return;
    path = from;
    bytes = text.size();
    digest = digest_of(text);
    std::string().swap(text);
}

void set_aside_bytes::restore(std::string &text) const
{
    if (!released())
        return;
    auto changed = [&](const std::string &how)
    { return input_error(path + ": " + how + " while the tool ran; nothing written"); };
    open_file in{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat info
    {
    };
    if (in.fd < 0 || ::fstat(in.fd, &info) != 0)
        throw changed("could not be read again (" + std::string(std::strerror(errno)) + ")");
    if (!S_ISREG(info.st_mode) || uint64_t(info.st_size) != bytes)
        throw changed("changed");
    text.resize(bytes);
    size_t got = 0;
    while (got < bytes)
    {
        ssize_t n = ::read(in.fd, text.data() + got, bytes - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    if (got != bytes || digest_of(text) != digest)
    {
        std::string().swap(text);
        throw changed("changed");
    }
}

std::string read_input(const std::string &path, phase_progress &progress)
{
    const std::string name = input_name(path);
    // without O_NONBLOCK a FIFO would hold the open until a writer came,
    // deaf to Escape; standard input is open already, and stays so
    open_file in{is_stdin(path) ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    int fd = is_stdin(path) ? STDIN_FILENO : in.fd;
    if (fd < 0)
        throw input_error(name +
                          (errno == ENOENT ? ": no such file" : ": cannot read: " + std::string(std::strerror(errno))));
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        throw input_error(name + ": cannot read: " + std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        throw input_error(name + ": is a directory, not an OBJ file");
    bool regular = S_ISREG(info.st_mode);

    std::string text;
    uint64_t size = regular ? uint64_t(info.st_size) : 0;
    text.reserve(size_t(size) + (size_t(1) << 20));
    // the bytes, then the parse of as many bytes: the phase is twice the file
    progress.begin("reading", 2 * size);
    const size_t piece = size_t(1) << 20;
    for (;;)
    {
        // a FIFO with no writer yet does not wake the wait
        if (!regular && progress.wait(fd, POLLIN))
            throw run_stopped{"reading"};
        size_t had = text.size();
        text.resize(had + piece);
        ssize_t n = ::read(fd, text.data() + had, piece);
        text.resize(had + size_t(n > 0 ? n : 0));
        if (n == 0)
            break;
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            throw input_error(name + ": cannot read: " + std::strerror(errno));
        if (progress.advance(uint64_t(n)))
            throw run_stopped{"reading"};
    }
    return text;
}

} // namespace tool
