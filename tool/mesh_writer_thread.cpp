#include "tool/mesh_writer_thread.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <utility>

namespace tool
{

namespace
{

// the writer's bytes into its output, apart from the output set's thread
class apart_sink final : public byte_sink
{
  public:
    apart_sink(output &into, std::atomic<uint64_t> &count, const std::atomic<bool> &stop)
        : out(into), written(count), stopping(stop)
    {
    }
    void write(std::string_view bytes) override { out.write_apart(bytes, written, stopping); }

  private:
    output &out;
    std::atomic<uint64_t> &written;
    const std::atomic<bool> &stopping;
};

// the same on the output set's thread, for a writer that got no thread
class set_sink final : public byte_sink
{
  public:
    explicit set_sink(output &into) : out(into) {}
    void write(std::string_view bytes) override { out.write(bytes); }

  private:
    output &out;
};

} // namespace

mesh_writer_thread::mesh_writer_thread(const mesh_file &from, const mesh &edited, const edit_trace &trace, output &into,
                                       std::function<void()> ready)
    : input(from), prepare(std::move(ready)), result(edited), edits(trace), out(into), started(clock::now())
{
    // without a pipe or a thread, finish() writes the mesh
    if (::pipe2(wake, O_CLOEXEC) != 0)
        return;

    // The thread is born with the signals held that come from outside:
    // Ctrl-C's must end the main thread's waits, and Ctrl-Z stops the
    // process whichever thread hears it. Those a thread's own fault raises
    // (and a write past the file size limit) stay its own.
    sigset_t held, before;
    sigfillset(&held);
    for (int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS, SIGXFSZ})
        sigdelset(&held, own);
    ::pthread_sigmask(SIG_BLOCK, &held, &before);
    try
    {
        worker = std::thread([this] { run(); });
    }
    catch (const std::system_error &)
    {
        // as without a pipe
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

mesh_writer_thread::~mesh_writer_thread()
{
    stop();
    for (int fd : wake)
        if (fd >= 0)
            ::close(fd);
}

void mesh_writer_thread::run()
{
    try
    {
        if (prepare)
            prepare();
        apart_sink sink(out, written, stopping);
        write_mesh(input, result, edits, sink, &sides);
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    ended = clock::now();
    done.store(true, std::memory_order_release);
    (void)!::write(wake[1], "", 1);
}

void mesh_writer_thread::stop()
{
    stopping.store(true, std::memory_order_relaxed);
    if (worker.joinable())
        worker.join();
}

std::vector<side_file> mesh_writer_thread::finish(phase_progress &progress)
{
    if (!worker.joinable())
    {
        set_sink sink(out);
        started = clock::now();
        if (prepare)
            prepare();
        write_mesh(input, result, edits, sink, &sides);
        ended = clock::now();
        return std::move(sides);
    }

    // the bar moves a few times a second while the writer works; it wakes
    // the wait when it is done
    uint64_t told = 0;
    for (bool over = false; !over;)
    {
        over = done.load(std::memory_order_acquire);
        uint64_t now = written.load(std::memory_order_relaxed);
        bool stop_asked = progress.advance(now - told);
        told = now;
        if (!over && !stop_asked)
            stop_asked = progress.wait(wake[0], POLLIN, 100);
        if (stop_asked)
        {
            stop();
            throw run_stopped{"writing"};
        }
    }
    worker.join();
    out.rejoin();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(sides);
}

double mesh_writer_thread::ms_before(clock::time_point when) const
{
    return std::chrono::duration<double, std::milli>(std::max(std::min(ended, when), started) - started).count();
}

} // namespace tool
