#include "tool/outputs/outputs.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tool
{

namespace
{

std::string why(int error)
{
    return std::strerror(error);
}

// the folder part of a path, with its slash; "" for a bare name
std::string folder_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The file a path leads to through its symbolic links, which may not exist
// yet: replacing that keeps the links.
std::string follow_links(const std::string &path, const std::string &named)
{
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops)
    {
        struct stat info
        {
        };
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return at;
        std::string link(PATH_MAX, '\0');
        ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n < 0)
            throw output_error(named + ": cannot write: " + why(errno));
        link.resize(size_t(n));
        at = !link.empty() && link.front() == '/' ? link : folder_of(at) + link;
    }
    throw output_error(named + ": cannot write: " + why(ELOOP));
}

mode_t creation_mask()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Writes all of `bytes` to a descriptor that may be a pipe: waits for room
// (so that Escape and Ctrl-C are heard while a reader is slow) and writes
// no more than a pipe takes without blocking. Returns 0 or an errno; -1
// when the user asked to stop.
int write_stream(int fd, std::string_view bytes, phase_progress &progress)
{
    for (size_t done = 0; done < bytes.size();)
    {
        if (progress.wait(fd, POLLOUT))
            return -1;
        ssize_t n = ::write(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, PIPE_BUF));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return errno;
        done += size_t(n);
        if (progress.advance(uint64_t(n)))
            return -1;
    }
    return 0;
}

// a rename survives a crash once its folder is on disk
void sync_folder(const std::string &file)
{
    std::string folder = folder_of(file);
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

output::output(output_set &owner, std::string name, std::string opt, bool is_mesh)
    : set(owner), named(std::move(name)), option(std::move(opt)), mesh(is_mesh)
{
}

// The bytes of one piece into the temporary, or kept for a stream. False
// when a write failed, which `failed` then names.
bool output::put(std::string_view part)
{
    if (how != kind::file)
        kept.append(part);
    else
        for (size_t at = 0; at < part.size();)
        {
            ssize_t n = ::write(fd, part.data() + at, part.size() - at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                failed = named + ": cannot write: " + why(errno);
                return false;
            }
            at += size_t(n);
        }
    bytes += part.size();
    return true;
}

// the bytes go in pieces of this size, the progress told after each
const size_t write_piece = size_t(1) << 20;

void output::write(std::string_view text)
{
    for (size_t done = 0; done < text.size() && set.failure.empty(); done += write_piece)
    {
        std::string_view part = text.substr(done, write_piece);
        if (!put(part))
            set.failure = failed;
        else if (set.progress.advance(part.size()))
            throw run_stopped{"writing"};
    }
}

void output::write_apart(std::string_view text, std::atomic<uint64_t> &written, const std::atomic<bool> &stop)
{
    for (size_t done = 0; done < text.size() && failed.empty(); done += write_piece)
    {
        std::string_view part = text.substr(done, write_piece);
        if (!put(part))
            return;
        written.fetch_add(part.size(), std::memory_order_relaxed);
        if (stop.load(std::memory_order_relaxed))
            throw run_stopped{"writing"};
    }
}

void output::rejoin()
{
    if (set.failure.empty())
        set.failure = failed;
}

output_set::output_set(phase_progress &watcher) : progress(watcher) {}

output_set::~output_set()
{
    discard();
}

void output_set::discard()
{
    for (auto &o : outputs)
    {
        if (o->fd >= 0 && o->how != output::kind::out)
            ::close(o->fd);
        o->fd = -1;
        if (!o->temp.empty())
            ::unlink(o->temp.c_str());
        o->temp.clear();
        o->kept.clear();
        o->kept.shrink_to_fit();
    }
}

bool output_set::takes_stdout() const
{
    return std::any_of(outputs.begin(), outputs.end(), [](const auto &o) { return o->how == output::kind::out; });
}

void output_set::add_input(const std::string &path, const std::string &what, bool editable)
{
    struct stat info
    {
    };
    // an input that is not there is the reader's to report
    if (::stat(path.c_str(), &info) != 0)
        return;
    char *real = ::realpath(path.c_str(), nullptr);
    inputs.push_back({path, what, editable, info.st_dev, info.st_ino, real ? real : ""});
    std::free(real);
    for (const auto &o : outputs)
        refuse_same(*o);
}

void output_set::refuse_same(const output &added) const
{
    for (const auto &o : outputs)
    {
        if (o.get() == &added)
            continue;
        bool same = added.exists ? o->exists && o->device_id == added.device_id && o->inode == added.inode
                                 : !o->exists && o->place == added.place;
        if (same)
            throw output_error(added.option + " " + added.named + " and " + o->option + " " + o->named +
                               " are the same file: give each output a file of its own");
    }
    for (const input &in : inputs)
        if ((added.exists ? in.device_id == added.device_id && in.inode == added.inode : in.place == added.place) &&
            !(in.editable && added.mesh))
            throw output_error(added.option + " " + added.named + " is " + in.what + " " + in.path +
                               ", which this run reads: write elsewhere");
}

// Where an output leads and what it is, before anything is made: its kind,
// the file replaced, its identity. Throws output_error for a path that
// cannot be an output.
struct stat output_set::identify(output &o) const
{
    const std::string &path = o.named;
    const std::string &option = o.option;
    struct stat out_info
    {
    };
    bool out_open = ::fstat(STDOUT_FILENO, &out_info) == 0;
    struct stat info
    {
    };
    if (path == "-")
    {
        if (!out_open)
            throw output_error("-: cannot write: stdout is closed");
        info = out_info;
        o.exists = true;
    }
    else
    {
        if (path.empty() || path.back() == '/')
            throw output_error(option + " " + path + ": cannot write: names a folder, not a file");
        o.target = path;
        o.exists = ::stat(path.c_str(), &info) == 0;
        if (!o.exists && errno != ENOENT)
            throw output_error(path + ": cannot write: " + why(errno));
        // a file is replaced where its links lead; a stream is opened as named
        bool is_stdout = o.exists && out_open && info.st_dev == out_info.st_dev && info.st_ino == out_info.st_ino;
        if (!is_stdout && (!o.exists || S_ISREG(info.st_mode)))
        {
            o.target = follow_links(path, path);
            // links the kernel follows its own way (/proc/self/fd) lead to no path to replace
            struct stat there
            {
            };
            bool found = ::stat(o.target.c_str(), &there) == 0;
            if (found != o.exists || (found && (there.st_dev != info.st_dev || there.st_ino != info.st_ino)))
                throw output_error(path + ": cannot write: its links lead to no file that can be replaced");
        }
    }
    if (o.exists)
    {
        o.device_id = info.st_dev;
        o.inode = info.st_ino;
        bool is_stdout = out_open && info.st_dev == out_info.st_dev && info.st_ino == out_info.st_ino;
        if (is_stdout)
            o.how = output::kind::out;
        else if (S_ISFIFO(info.st_mode))
            o.how = output::kind::fifo;
        else if (S_ISCHR(info.st_mode))
            o.how = output::kind::device;
        else if (S_ISDIR(info.st_mode))
            throw output_error(path + ": cannot write: is a folder");
        else if (!S_ISREG(info.st_mode))
            throw output_error(path + ": cannot write: not a file, a FIFO or a terminal");
    }
    else
    {
        std::string folder = folder_of(o.target);
        char *real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
        if (!real)
            throw output_error(path + ": cannot write: " + why(errno));
        o.place = std::string(real) + "/" + o.target.substr(folder.size());
        std::free(real);
    }
    return info;
}

output &output_set::add(const std::string &path, const std::string &option, bool mesh)
{
    outputs.push_back(std::unique_ptr<output>(new output(*this, path, option, mesh)));
    output &o = *outputs.back();
    try
    {
        struct stat info = identify(o);
        refuse_same(o);

        switch (o.how)
        {
        case output::kind::out:
            o.fd = STDOUT_FILENO;
            break;
        case output::kind::device:
            o.fd = ::open(o.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (o.fd < 0)
                throw output_error(path + ": cannot write: " + why(errno));
            break;
        case output::kind::fifo:
            // without a reader yet it opens at the end, when one comes
            o.fd = ::open(o.target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (o.fd < 0 && errno != ENXIO)
                throw output_error(path + ": cannot write: " + why(errno));
            break;
        case output::kind::file:
        {
            // the temporary is the check that the file can be written: it
            // is made where the rename will put it, by whoever runs this
            o.temp = o.target + ".tmp-XXXXXX";
            o.fd = ::mkostemp(o.temp.data(), O_CLOEXEC);
            if (o.fd < 0)
            {
                o.temp.clear();
                throw output_error(path + ": cannot write: " + why(errno));
            }
            mode_t mode = 0666 & ~creation_mask();
            if (o.exists)
            {
                // the owner where the user may give it, before the mode:
                // a change of owner clears the set-id bits
                if (::fchown(o.fd, info.st_uid, info.st_gid) != 0)
                    (void)!::fchown(o.fd, uid_t(-1), info.st_gid);
                mode = info.st_mode & 07777;
            }
            if (::fchmod(o.fd, mode) != 0)
                throw output_error(path + ": cannot write: " + why(errno));
            break;
        }
        }
    }
    catch (...)
    {
        if (o.fd >= 0 && o.how != output::kind::out)
            ::close(o.fd);
        if (!o.temp.empty())
            ::unlink(o.temp.c_str());
        outputs.pop_back();
        throw;
    }
    return o;
}

void output_set::check(const std::string &path, const std::string &option, bool mesh)
{
    output o(*this, path, option, mesh);
    identify(o);
    refuse_same(o);
}

bool output_set::open_streams(outputs_report &report)
{
    for (auto &o : outputs)
        while (o->how == output::kind::fifo && o->fd < 0)
        {
            o->fd = ::open(o->target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (o->fd >= 0)
                break;
            if (errno != ENXIO)
            {
                report.failure = o->named + ": cannot write: " + why(errno) + "; nothing written";
                return false;
            }
            // a FIFO tells no one when a reader comes: look again soon
            progress.tell("waiting for a reader of " + o->named);
            if (progress.wait(-1, 0, 50))
            {
                report.stopped = true;
                report.failure = "stopped while " + o->named + " waited for a reader; nothing written";
                return false;
            }
        }
    return true;
}

void output_set::stream(output &o, outputs_report &report)
{
    progress.begin("writing", o.kept.size());
    int error = write_stream(o.fd, o.kept, progress);
    std::string in_place;
    for (const std::string &name : report.written)
        in_place += (in_place.empty() ? "; in place: " : ", ") + name;
    if (error == 0)
        report.written.push_back(o.named);
    else if (error < 0)
    {
        report.stopped = true;
        report.failure = "stopped while writing " + o.named + ", cut short" + in_place;
    }
    else if (error == EPIPE)
    {
        report.stream_cut = true;
        report.failure = o.named + ": its reader closed it before the end" + in_place;
    }
    else
        report.failure = o.named + ": cannot write: " + why(error) + in_place;
    if (o.how != output::kind::out)
        ::close(o.fd);
    o.fd = -1;
    o.kept.clear();
    o.kept.shrink_to_fit();
}

outputs_report output_set::commit()
{
    outputs_report report;
    auto nothing = [&](std::string what)
    {
        discard();
        report.failure = std::move(what);
        return report;
    };
    if (!failure.empty())
        return nothing(failure + "; nothing written");

    // every file whole on disk before any is renamed
    for (auto &o : outputs)
        if (o->how == output::kind::file)
        {
            int fd = o->fd;
            o->fd = -1;
            int error = ::fsync(fd) != 0 ? errno : 0;
            if (::close(fd) != 0 && error == 0)
                error = errno;
            if (error)
                return nothing(o->named + ": cannot write: " + why(error) + "; nothing written");
        }
    if (!open_streams(report))
    {
        discard();
        return report;
    }
    if (progress.stop_asked())
    {
        report.stopped = true;
        return nothing("stopped before the files were renamed; nothing written");
    }

    // the mesh last: a run that left a new mesh left its reports too
    std::vector<output *> order;
    for (bool mesh : {false, true})
        for (auto &o : outputs)
            if (o->how == output::kind::file && o->mesh == mesh)
                order.push_back(o.get());
    for (output *o : order)
    {
        struct stat before
        {
        };
        bool had_links = ::stat(o->target.c_str(), &before) == 0 && before.st_nlink > 1;
        if (::rename(o->temp.c_str(), o->target.c_str()) != 0)
        {
            std::string text = o->named + ": cannot write: " + why(errno) + "; not written: " + o->named;
            for (output *rest : order)
                if (rest != o && !rest->temp.empty())
                    text += ", " + rest->named;
            for (const std::string &name : report.written)
                text += (name == report.written.front() ? "; in place already: " : ", ") + name;
            discard();
            report.failure = text;
            return report;
        }
        o->temp.clear();
        sync_folder(o->target);
        report.written.push_back(o->named);
        if (had_links)
            report.notes.push_back(o->named + " had " + std::to_string(before.st_nlink - 1) + " other hard link" +
                                   (before.st_nlink > 2 ? "s" : "") +
                                   ": now a file of its own; the other names keep the old content");
    }

    for (auto &o : outputs)
        if (o->how != output::kind::file && report.failure.empty())
            stream(*o, report);
    discard();
    return report;
}

} // namespace tool
