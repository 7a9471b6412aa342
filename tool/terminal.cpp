/*
 * Shows progress on stderr and turns Escape, SIGINT, SIGTERM or SIGHUP into a sticky abort answer
 * for the command's steps. The constructor installs a handler that only sets a file-scope flag. On
 * its first call, step switches stdin to unechoed, non-canonical reads if the job is in front;
 * each call redraws the bar when the percent changes and drains the typed keys. finish restores
 * the saved mode and erases the bar, and the destructor calls it before putting back the previous
 * handlers.
 */
#include "tool/terminal.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <string>

namespace tool
{

namespace
{

// a signal handler may touch nothing else
volatile std::sig_atomic_t signalled = 0;

const int caught[] = {SIGINT, SIGTERM, SIGHUP};
// previous[i] holds the handler that was in place for caught[i].
struct sigaction previous[std::size(caught)];

extern "C" void note_signal(int)
{
    signalled = 1;
}

const char escape = 0x1b;
const int bar_width = 30;

} // namespace

terminal_monitor::terminal_monitor(bool draw_bar) : draw(draw_bar)
{
    // A signal noted before construction does not count.
    signalled = 0;
    struct sigaction action
    {
    };
    action.sa_handler = &note_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(caught); ++i)
        sigaction(caught[i], &action, &previous[i]);
}

terminal_monitor::~terminal_monitor()
{
    finish();
    for (size_t i = 0; i < std::size(caught); ++i)
        sigaction(caught[i], &previous[i], nullptr);
}

bool terminal_monitor::interrupted() const
{
    return signalled != 0;
}

bool terminal_monitor::step(std::string_view title, std::string_view caption, uint32_t done, uint32_t total)
{
    // raw mode only for a foreground job: a background one would be stopped
    if (!tried_raw)
    {
        tried_raw = true;
        if (::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp() &&
            ::tcgetattr(STDIN_FILENO, &saved) == 0)
        {
            struct termios keys = saved;
            keys.c_lflag &= tcflag_t(~(ICANON | ECHO));
            // VMIN and VTIME at 0 make read return at once with whatever is buffered, so the key
            // loop below never blocks.
            keys.c_cc[VMIN] = 0;
            keys.c_cc[VTIME] = 0;
            raw = ::tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
        }
    }

    // Computed in 64 bits so that done * 100 cannot overflow: 50 of 200 gives 25, and a total of 0
    // gives 0.
    int percent = total ? int(uint64_t(done) * 100 / total) : 0;
    if (draw && percent != last_percent)
    {
        // 25 % fills 7 of the 30 cells, and min keeps a done beyond total from overfilling the
        // bar.
        int filled = std::min(percent, 100) * bar_width / 100;
        std::fprintf(stderr, "\r%.*s [%s%s] %3d%%  %.*s", int(title.size()), title.data(),
                     std::string(size_t(filled), '#').c_str(), std::string(size_t(bar_width - filled), '.').c_str(),
                     percent, int(caption.size()), caption.data());
        std::fflush(stderr);
        drawn = true;
        last_percent = percent;
    }

    // keys typed before the monitor opened count too: the user meant them
    char keys[64];
    ssize_t n;
    while (raw && (n = ::read(STDIN_FILENO, keys, sizeof keys)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            if (keys[i] == escape)
                abort_answered = true;
    if (signalled)
        abort_answered = true;
    return abort_answered;
}

void terminal_monitor::clear_bar()
{
    if (drawn)
    {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    drawn = false;
    // -1 makes the next step redraw even at an unchanged percent.
    last_percent = -1;
}

void terminal_monitor::finish()
{
    if (raw)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    raw = false;
    clear_bar();
}

} // namespace tool
