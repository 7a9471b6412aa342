// The tool in a terminal as users drive it: Escape and Ctrl-C in each phase
// that takes time, Ctrl-Z with fg and bg in a real shell. Nothing here waits
// on time: a phase is held on a FIFO or the tool paused with SIGSTOP while
// the bar shows it; the shell is followed with tmux wait-for. Plain trees
// only: a sanitizer build is too slow to hold a phase in a predictable way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numbers>
#include <thread>

#include "tool_support.h"

namespace
{

using testing::HasSubstr;
using tool_support::read_file;

// a mesh whose command takes long enough to be paused in it, most times
const std::string &big_grid()
{
    static const std::string text = tool_support::grid_obj(300, 300);
    return text;
}

// One polygon of 300,000 corners round a circle, with a cone of 8
// triangles over it to spin: the picture draws the polygon in full, long
// enough to be paused in.
const std::string &big_polygon()
{
    static const std::string text = []
    {
        const int corners = 300000, cone = 8;
        std::string obj, face = "f";
        char line[64];
        for (int k = 0; k < corners; ++k)
        {
            double a = 2 * std::numbers::pi * k / corners;
            std::snprintf(line, sizeof line, "v %.6f %.6f 0\n", std::cos(a), std::sin(a));
            obj += line;
            face += " " + std::to_string(k + 1);
        }
        obj += "v 0 0 0.5\n" + face + "\n";
        for (int k = 0; k < cone; ++k)
            obj += "f " + std::to_string(k * corners / cone + 1) + " " +
                   std::to_string((k + 1) % cone * corners / cone + 1) + " " + std::to_string(corners + 1) + "\n";
        return obj;
    }();
    return text;
}

// writes all of `bytes` to a FIFO (blocking: it returns once the reader took them)
void feed(int fd, std::string_view bytes)
{
    for (size_t done = 0; done < bytes.size();)
    {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(n, 0);
        done += size_t(n);
    }
}

struct key_case
{
    const char *name;
    const char *keys;
    int code;
};
const key_case keys[] = {{"Escape", "\x1b", 3}, {"Ctrl-C", "\x03", 130}};

// The phase is held (reading on a FIFO the test feeds, writing on a FIFO
// nobody reads) or the tool paused while its bar shows the phase; the key
// waits in the terminal's input, the tool goes on: it stops within that
// phase, writes nothing, leaves the terminal as it found it, and ends by
// its exit code or Ctrl-C's signal.
TEST(terminal, escape_and_ctrl_c_stop_each_phase)
{
    struct phase_case
    {
        const char *phase;
        const char *shows; // the bar once the phase is under way
        const std::string &(*input)();
        bool input_on_fifo, output_on_fifo;
        const char *says; // after Escape
    };
    const phase_case phases[] = {
        {"reading", "reading   1.0 MB", big_grid, true, false, "minihost: aborted while reading; nothing written"},
        {"spinning", "spinning  [", big_grid, false, false, "written    nothing: aborted, the edit discarded"},
        // the mesh is being written on its own thread meanwhile
        {"checking", "checking  [", big_grid, false, false, "minihost: aborted while checking; nothing written"},
        {"drawing", "drawing", big_polygon, false, false, "minihost: aborted while drawing; nothing written"},
        {"writing", "waiting for a reader", big_grid, false, true, "waited for a reader; nothing written"},
    };
    for (const phase_case &p : phases)
        for (const key_case &k : keys)
        {
            std::string said = std::string(p.phase) + ", " + k.name;
            // the command may end before the pause lands: then try again
            for (int attempt = 0;; ++attempt)
            {
                tool_support::scratch dir;
                std::string in = dir.path("in.obj"), out = dir.path("out.obj");
                if (p.input_on_fifo)
                    ASSERT_EQ(::mkfifo(in.c_str(), 0600), 0);
                else
                    dir.write("in.obj", p.input());
                if (p.output_on_fifo)
                {
                    ASSERT_EQ(::mkfifo(out.c_str(), 0600), 0);
                }

                tool_support::terminal_session tool({in, "-o", out, "--svg", dir.path("out.svg")});
                int feeder = -1;
                if (p.input_on_fifo)
                {
                    feeder = ::open(in.c_str(), O_WRONLY);
                    feed(feeder, std::string_view(p.input()).substr(0, 1 << 20));
                }
                ASSERT_TRUE(tool.wait_for(p.shows)) << said << "\n" << tool.screen;
                tool.pause();
                if (tool.last_bar() != p.phase)
                {
                    ASSERT_LT(attempt, 5) << said << ": the phase ends before the tool can be paused in it";
                    continue;
                }
                tool.type(k.keys);
                tool.go_on();
                int code = tool.finish();
                if (feeder >= 0)
                    ::close(feeder);

                EXPECT_EQ(code, k.code) << said << "\n" << tool.screen;
                EXPECT_EQ(tool.last_bar(), p.phase) << said << ": the stop was heard only later";
                EXPECT_TRUE(tool.mode_kept()) << said;
                if (k.code == 3)
                {
                    EXPECT_THAT(tool.screen, HasSubstr(p.says)) << said;
                }
                std::vector<std::string> left{"in.obj"};
                if (p.output_on_fifo)
                    left.push_back("out.obj");
                EXPECT_EQ(dir.files(), left) << said;
                break;
            }
        }
}

// the names in a folder
std::vector<std::string> listing(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A batch stopped in its second file: the first stays written, the second's
// temporary (made before it was read) goes, the third is not started. The
// second file is a FIFO, so its reading is held until the test feeds it.
TEST(terminal, escape_and_ctrl_c_in_a_batch_keep_the_files_done)
{
    for (const key_case &k : keys)
    {
        tool_support::scratch dir;
        std::string first = dir.write("first.obj", read_file(tool_support::example("strip.obj")));
        std::string second = dir.path("second.obj");
        ASSERT_EQ(::mkfifo(second.c_str(), 0600), 0);
        std::string third = dir.write("third.obj", read_file(tool_support::example("fan.obj")));
        std::string out = dir.path("spun");

        tool_support::terminal_session tool({first, second, third, "--out-dir", out});
        // opened once the tool starts reading the second file
        int feeder = ::open(second.c_str(), O_WRONLY);
        feed(feeder, std::string_view(big_grid()).substr(0, 1 << 20));
        ASSERT_TRUE(tool.wait_for("reading   1.0 MB")) << k.name << "\n" << tool.screen;
        tool.pause();
        std::vector<std::string> during = listing(out);
        ASSERT_EQ(during.size(), 2u) << k.name;
        EXPECT_EQ(during[0], "first.obj") << k.name;
        EXPECT_THAT(during[1], testing::StartsWith("second.obj.tmp-")) << k.name;
        tool.type(k.keys);
        tool.go_on();
        int code = tool.finish();
        ::close(feeder);

        EXPECT_EQ(code, k.code) << k.name << "\n" << tool.screen;
        EXPECT_TRUE(tool.mode_kept()) << k.name;
        EXPECT_EQ(listing(out), std::vector<std::string>{"first.obj"}) << k.name;
        tool_support::scratch alone;
        ASSERT_EQ(tool_support::minihost({first, "-o", alone.path("out.obj")}).code, 0);
        EXPECT_EQ(read_file(out + "/first.obj"), read_file(alone.path("out.obj"))) << k.name;
        EXPECT_THAT(tool.screen, HasSubstr(second + ": aborted while reading; nothing written")) << k.name;
        EXPECT_THAT(tool.screen,
                    HasSubstr("1 done, 0 nothing to spin, 0 command failed, 1 aborted, 0 errors, 1 not started"))
            << k.name;
    }
}

// A shell in tmux, driven as a user types, each command line followed by a
// wait-for that tells the test the shell got there.
class shell
{
  public:
    explicit shell(const tool_support::scratch &dir) : socket(dir.path("tmux.socket")), folder(dir.path(""))
    {
        tmux("new-session -d -s t -x 150 -y 40 -c '" + folder + "' \"env PS1='$ ' bash --norc --noprofile -i\"");
    }
    ~shell() { tmux("kill-server"); }

    void keys(const std::string &keys) { tmux("send-keys -t t " + keys); }
    // types a command line and returns once the shell has run it
    void run(const std::string &line)
    {
        std::string signal = "ran" + std::to_string(++lines);
        keys("'" + line + "; tmux wait-for -S " + signal + "' Enter");
        ASSERT_EQ(tmux("wait-for " + signal, 60), 0) << "the shell did not run: " << line << "\n" << pane();
    }
    // types a command line whose end the test waits for later
    void start(const std::string &line) { keys("'" + line + "' Enter"); }
    void wait(const std::string &signal) { ASSERT_EQ(tmux("wait-for " + signal, 60), 0) << pane(); }

    std::string pane()
    {
        std::string file = folder + "/pane.txt";
        tmux("capture-pane -p -t t > '" + file + "'");
        return read_file(file);
    }
    // the screen is looked at until it shows the text: only a tool that
    // hangs takes the minute
    bool shows(const std::string &text)
    {
        for (int look = 0; look < 1200; ++look)
        {
            if (pane().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

  private:
    int tmux(const std::string &command, int limit_s = 0)
    {
        std::string limit = limit_s ? "timeout " + std::to_string(limit_s) + " " : "";
        return std::system((limit + "tmux -S '" + socket + "' " + command).c_str());
    }

    std::string socket, folder;
    int lines = 0;
};

// Ctrl-Z gives the terminal back and stops the tool; fg, or bg and later fg,
// and the tool has the keyboard again: Escape stops it. In the background it
// goes on reading without being stopped for terminal input.
TEST(terminal, ctrl_z_then_fg_or_bg_and_fg_gives_the_keyboard_back)
{
    for (bool through_bg : {false, true})
    {
        std::string said = through_bg ? "bg, then fg" : "fg";
        tool_support::scratch dir;
        std::string in = dir.path("in.fifo");
        ASSERT_EQ(::mkfifo(in.c_str(), 0600), 0);
        shell sh(dir);
        sh.run("stty -g > before");
        sh.start(std::string(TOOL_PATH) + " in.fifo -o out.obj");
        int feeder = ::open(in.c_str(), O_WRONLY);
        std::string_view text = big_grid();
        feed(feeder, text.substr(0, 1 << 20));
        ASSERT_TRUE(sh.shows("reading")) << said << "\n" << sh.pane();

        sh.keys("C-z");
        ASSERT_TRUE(sh.shows("Stopped")) << said << "\n" << sh.pane();
        sh.run("stty -g > stopped; jobs > jobs");
        EXPECT_EQ(read_file(dir.path("stopped")), read_file(dir.path("before"))) << said;
        EXPECT_THAT(read_file(dir.path("jobs")), HasSubstr("Stopped")) << said;

        if (through_bg)
        {
            sh.run("bg");
            // taken only by a tool that runs on in the background
            feed(feeder, text.substr(1 << 20, 1 << 20));
            sh.run("jobs > jobs");
            EXPECT_THAT(read_file(dir.path("jobs")), HasSubstr("Running")) << said;
        }
        sh.run("printf \"\\033[H\\033[2J\"");
        sh.start("fg; echo $? > code; stty -g > after; tmux wait-for -S done");
        ASSERT_TRUE(sh.shows("Esc aborts")) << said << "\n" << sh.pane();
        sh.keys("Escape");
        sh.wait("done");
        ::close(feeder);

        EXPECT_EQ(read_file(dir.path("code")), "3\n") << said << "\n" << sh.pane();
        EXPECT_EQ(read_file(dir.path("after")), read_file(dir.path("before"))) << said;
        EXPECT_THAT(sh.pane(), HasSubstr("minihost: aborted while reading; nothing written")) << said;
        EXPECT_FALSE(std::filesystem::exists(dir.path("out.obj"))) << said;
    }
}

} // namespace
