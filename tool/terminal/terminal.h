// The terminal as a run's phases use it: the progress bar, Escape, and
// the signals of job control.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <termios.h>

#include "tool/terminal/progress.h"

namespace tool
{

// The terminal for a whole run: one bar on stderr with the phase's name,
// Escape read from stdin, and the signals a user sends from the keyboard.
//
// Escape, Ctrl-C (and SIGTERM, SIGHUP) ask to stop; the phases hear it at
// their next step. Ctrl-Z gives the terminal back as it was and stops the
// job; on continuing in the foreground the keyboard is taken again and the
// bar drawn again. In the background no key is read and no bar drawn, so
// the job is never stopped for terminal input. One at a time.
class terminal final : public phase_progress
{
  public:
    // `keys` is read for Escape when it is a terminal and this job is in the
    // foreground; the bar is drawn on `bar` when it is a terminal.
    explicit terminal(int keys = 0, int bar = 2);
    // the terminal as it was, the bar gone, the signals given back
    ~terminal() override;
    terminal(const terminal &) = delete;
    terminal &operator=(const terminal &) = delete;

    void begin(std::string_view name, uint64_t total) override;
    bool advance(uint64_t n) override;
    bool reach(uint64_t done, uint64_t total) override;
    bool end() override;
    void tell(std::string_view what) override;
    bool wait(int fd, short events, int timeout_ms = -1) override;
    bool stop_asked() const override;

    // Clears the bar so that a message can take its line; the next step
    // draws it again.
    void clear_bar();
    // The run's work is over: the terminal back in line mode and the bar
    // gone, for the summary. Signals still ask to stop.
    void finish();

    // Escape was pressed
    bool escape_pressed() const { return escaped; }
    // The signal that asked to stop (SIGINT, SIGTERM or SIGHUP), 0 for none.
    // It stays known after the terminal is gone, so that main can end by it.
    static int stop_signal();

  private:
    void follow_job(); // after a continue, or while behind: foreground or not
    bool behind() const;
    void read_keys();
    void draw(bool force);

    int keys_fd, bar_fd;
    bool keys_tty;             // the keys' fd is a terminal
    bool draws;                // the bar's fd is a terminal
    bool bar_in_front = false; // and this job is its foreground job
    bool finished = false;
    bool escaped = false;
    std::string phase, detail;
    uint64_t done = 0, total = 0;
    int shown = -1; // the percent, or the tenths of MB, last drawn
    int64_t last_look_ms = 0; // on the coarse clock
};

} // namespace tool
