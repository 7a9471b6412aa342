#include "tool/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

} // namespace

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
