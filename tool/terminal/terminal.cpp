#include "tool/terminal/terminal.h"

#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <string>

namespace tool
{

namespace
{

// What the signal handlers share with the terminal: they may touch nothing
// else. The saved mode is written before a handler can read it.
volatile std::sig_atomic_t stop_by = 0;   // the signal that asked to stop
volatile std::sig_atomic_t continued = 0; // SIGCONT came: check the foreground again
volatile std::sig_atomic_t raw_on = 0;    // the keys fd is in our mode
volatile std::sig_atomic_t bar_on = 0;    // a bar is on the screen
int keys_fd_seen = -1, bar_fd_seen = -1;
struct termios found_mode
{
};

const int stopping[] = {SIGINT, SIGTERM, SIGHUP};
// the handlers this terminal replaces: the stopping ones, then SIGTSTP,
// SIGCONT and SIGTTIN
struct sigaction replaced[std::size(stopping) + 3];
struct sigaction on_stop_key;

const char clear_line[] = "\r\033[K";

extern "C" void note_stop(int signal)
{
    stop_by = signal;
}

extern "C" void note_continue(int)
{
    continued = 1;
}

// Ctrl-Z: give the terminal back as it was, then stop as if there were no
// handler. On continue, take the handler again and let the next step look
// at the foreground: from here, in the background, the terminal's mode is
// not ours to set.
extern "C" void stop_job(int)
{
    int saved_errno = errno;
    if (raw_on)
        ::tcsetattr(keys_fd_seen, TCSANOW, &found_mode);
    raw_on = 0;
    if (bar_on)
        (void)!::write(bar_fd_seen, clear_line, sizeof clear_line - 1);
    bar_on = 0;

    struct sigaction by_default
    {
    };
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    ::sigaction(SIGTSTP, &by_default, nullptr);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    ::raise(SIGTSTP);

    // continued
    ::sigprocmask(SIG_BLOCK, &tstp, nullptr);
    ::sigaction(SIGTSTP, &on_stop_key, nullptr);
    continued = 1;
    errno = saved_errno;
}

bool in_front(int fd)
{
    return ::isatty(fd) && ::tcgetpgrp(fd) == ::getpgrp();
}

// Escape without Enter: no line editing, no echo; Ctrl-C and Ctrl-Z still
// send their signals.
// Taken again after a continue, though it seems ours: a stop we did not see
// (SIGSTOP) may have let the shell set its own mode.
void take_keys(int fd)
{
    if (!in_front(fd) || (!raw_on && ::tcgetattr(fd, &found_mode) != 0))
        return;
    struct termios keys = found_mode;
    keys.c_lflag &= tcflag_t(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 0;
    keys.c_cc[VTIME] = 0;
    raw_on = ::tcsetattr(fd, TCSANOW, &keys) == 0;
}

void give_keys_back(int fd)
{
    if (raw_on)
        ::tcsetattr(fd, TCSANOW, &found_mode);
    raw_on = 0;
}

const int bar_width = 30;

} // namespace

terminal::terminal(int keys, int bar) : keys_fd(keys), bar_fd(bar), keys_tty(::isatty(keys)), draws(::isatty(bar))
{
    stop_by = 0;
    continued = 0;
    raw_on = 0;
    bar_on = 0;
    keys_fd_seen = keys;
    bar_fd_seen = bar;

    struct sigaction action
    {
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    size_t at = 0;
    action.sa_handler = &note_stop;
    for (int signal : stopping)
        ::sigaction(signal, &action, &replaced[at++]);

    // the terminal's mode is set back while the job stops, whoever is in front
    on_stop_key = action;
    on_stop_key.sa_handler = &stop_job;
    sigaddset(&on_stop_key.sa_mask, SIGTTOU);
    ::sigaction(SIGTSTP, &on_stop_key, &replaced[at++]);
    action.sa_handler = &note_continue;
    ::sigaction(SIGCONT, &action, &replaced[at++]);
    // a read of the keyboard from the background fails instead of stopping the job
    action.sa_handler = SIG_IGN;
    ::sigaction(SIGTTIN, &action, &replaced[at++]);

    take_keys(keys_fd);
    bar_in_front = draws && in_front(bar_fd);
}

terminal::~terminal()
{
    finish();
    size_t at = 0;
    for (int signal : stopping)
        ::sigaction(signal, &replaced[at++], nullptr);
    for (int signal : {SIGTSTP, SIGCONT, SIGTTIN})
        ::sigaction(signal, &replaced[at++], nullptr);
}

int terminal::stop_signal()
{
    return stop_by;
}

bool terminal::stop_asked() const
{
    return escaped || stop_by != 0;
}

// A continue may find the job in the front or behind. Behind, nothing
// tells it when it comes to the front (fg sends no SIGCONT to a job that
// runs): it looks at each step.
void terminal::follow_job()
{
    bool woke = continued != 0;
    continued = 0;
    if (finished || (!woke && !behind()))
        return;
    if (keys_tty)
    {
        if (in_front(keys_fd))
            take_keys(keys_fd);
        else
            raw_on = 0; // whoever is in front has the terminal now, in its mode
    }
    bool was = bar_in_front;
    bar_in_front = draws && in_front(bar_fd);
    if (woke || bar_in_front != was)
        draw(true);
}

bool terminal::behind() const
{
    return (keys_tty && !raw_on) || (draws && !bar_in_front);
}

void terminal::read_keys()
{
    char keys[64];
    ssize_t n;
    while (raw_on && (n = ::read(keys_fd, keys, sizeof keys)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            if (keys[i] == 0x1b)
                escaped = true;
}

void terminal::draw(bool force)
{
    if (!bar_in_front || finished || phase.empty())
        return;
    // a percent when the size is known, else tenths of MB for a stream of
    // bytes, else the name alone
    int now = total ? int(std::min<uint64_t>(done, total) * 100 / total) : int(done / 100000);
    if (!force && now == shown)
        return;
    shown = now;
    std::string line = "\r" + phase;
    line.resize(std::max<size_t>(line.size(), 10), ' ');
    if (total)
    {
        int filled = now * bar_width / 100;
        line += " [" + std::string(size_t(filled), '#') + std::string(size_t(bar_width - filled), '.') + "] ";
        std::string percent = std::to_string(now);
        line += std::string(3 - std::min<size_t>(percent.size(), 3), ' ') + percent + "%";
    }
    else if (done > 0)
    {
        char size[32];
        std::snprintf(size, sizeof size, " %.1f MB", double(done) / 1e6);
        line += size;
    }
    line += detail.empty() ? "" : "  " + detail;
    line += raw_on ? "  Esc aborts" : "";
    line += "\033[K";
    bar_on = 1;
    (void)!::write(bar_fd, line.data(), line.size());
}

void terminal::begin(std::string_view name, uint64_t size)
{
    follow_job();
    phase = name;
    detail.clear();
    done = 0;
    total = size;
    draw(true);
}

bool terminal::advance(uint64_t n)
{
    return reach(done + n, total);
}

bool terminal::reach(uint64_t position, uint64_t size)
{
    done = position;
    total = size;
    // a step may come every microsecond: the keyboard, the foreground and
    // the bar are looked at a few dozen times a second, signals at once.
    // The coarse clock (a few ms fine) is read without a call into the
    // kernel's time source, at a fraction of the precise clock's cost.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    int64_t now_ms = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    if (now_ms - last_look_ms < 20 && !continued)
        return stop_asked();
    last_look_ms = now_ms;
    follow_job();
    read_keys();
    draw(false);
    return stop_asked();
}

bool terminal::end()
{
    follow_job();
    if (total)
        done = total;
    read_keys();
    draw(false);
    return stop_asked();
}

void terminal::tell(std::string_view what)
{
    follow_job();
    detail = what;
    draw(true);
}

bool terminal::wait(int fd, short events, int timeout_ms)
{
    // The signals that end a wait are held from the look at the flags to
    // the poll, which lets them in: one that came between the two would
    // otherwise leave the poll waiting for ever.
    sigset_t held, before;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGCONT})
        sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &before);
    bool stop = false;
    for (;;)
    {
        follow_job();
        read_keys();
        if ((stop = stop_asked()))
            break;
        // what was held back by the steps' pace shows while the tool waits
        draw(false);
        struct pollfd watched[2] = {{fd, events, 0}, {raw_on ? keys_fd : -1, POLLIN, 0}};
        // behind, look at the foreground now and then
        const int look_again_ms = 200;
        bool looking = behind() && (timeout_ms < 0 || timeout_ms > look_again_ms);
        int limit_ms = looking ? look_again_ms : timeout_ms;
        struct timespec limit = {limit_ms / 1000, long(limit_ms % 1000) * 1000000};
        int ready = ::ppoll(watched, 2, limit_ms < 0 ? nullptr : &limit, &before);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && looking)
        {
            if (timeout_ms > 0)
                timeout_ms -= look_again_ms;
            continue;
        }
        if (ready <= 0)
            break;
        // a keyboard that hung up has no more keys to give
        if (watched[1].revents & (POLLHUP | POLLERR | POLLNVAL))
            raw_on = 0;
        if (watched[1].revents & POLLIN)
            read_keys();
        if (watched[0].revents)
            break;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return stop || stop_asked();
}

void terminal::clear_bar()
{
    if (bar_on && bar_in_front)
        (void)!::write(bar_fd, clear_line, sizeof clear_line - 1);
    bar_on = 0;
    shown = -1;
}

void terminal::finish()
{
    give_keys_back(keys_fd);
    clear_bar();
    finished = true;
}

} // namespace tool
