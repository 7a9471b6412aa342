// Running the built minihost tool as a user does, and reading back what it
// wrote with the OBJ reader alone.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/terminal/progress.h"

#include <sys/types.h>
#include <termios.h>

namespace tool_support
{

struct run
{
    int code = -1; // the exit code, or 128 + the signal that ended it
    std::string out, err;
};

// Runs the tool with these arguments, stdin empty, stdout and stderr caught.
run minihost(const std::vector<std::string> &args);

struct launch
{
    // stdout a pipe whose reader takes this many bytes, then closes it
    // (`| head -c N`); run::out holds what it took
    size_t stdout_taken = size_t(-1);
    // run as this user and group (from root)
    int user = -1;
    // the tool's file, when not the build tree's (which another user may not reach)
    std::string program = {};
    // the most address space the tool may take, in bytes; 0 for no limit
    size_t memory = 0;
    // the largest file the tool may write, in bytes (SIGXFSZ ignored: a
    // write past it fails); 0 for no limit
    size_t file_size = 0;
    // stdin a pipe that gives this text, then ends (`cat in.obj | minihost -`)
    std::optional<std::string> stdin_text = {};
    // the folder the tool runs in, when not the test's
    std::string folder = {};
};
run minihost(const std::vector<std::string> &args, const launch &how);

struct terminal_run
{
    int code = -1;
    std::string screen;    // stdout and stderr, as the terminal showed them
    bool restored = false; // the terminal back in line mode with echo
};

// Runs the tool on a pseudo-terminal, `typed` waiting in its input.
terminal_run minihost_on_terminal(const std::vector<std::string> &args, std::string_view typed);

// The tool on a pseudo-terminal of its own, as the foreground job of its
// session, driven step by step: the test waits for what the screen shows,
// pauses the tool, types, lets it go on.
class terminal_session
{
  public:
    explicit terminal_session(const std::vector<std::string> &args);
    ~terminal_session(); // a tool still running is killed
    terminal_session(const terminal_session &) = delete;
    terminal_session &operator=(const terminal_session &) = delete;

    // Reads the screen until `text` shows after what was seen before;
    // false when the tool's output ends first.
    bool wait_for(std::string_view text);
    void type(std::string_view keys);
    // SIGSTOP, returning once the tool is stopped, with what it wrote
    // before on the screen
    void pause();
    void go_on(); // SIGCONT
    // Waits for the end: the exit code, or 128 + the signal that ended it.
    int finish();

    std::string screen;           // everything shown so far
    bool mode_kept() const;       // the terminal's mode as before the tool started
    std::string last_bar() const; // the phase the last bar drawn names, "" for none

  private:
    bool read_more(int timeout_ms);

    int master = -1;
    pid_t child = -1;
    struct termios before
    {
    };
    size_t seen = 0;
};

// A fresh directory for one test, removed with everything in it.
class scratch
{
  public:
    scratch();
    ~scratch();
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;

    std::string path(std::string_view name) const { return (dir / name).string(); }
    // the text with each "DIR/" put in this directory's place
    std::string placed(std::string text) const;
    std::string write(std::string_view name, std::string_view text) const;
    // the names of the files in it
    std::vector<std::string> files() const;

  private:
    std::filesystem::path dir;
};

std::string read_file(const std::string &path);
// the text's lines, without their `\n` (a `\r` before it stays)
std::vector<std::string> lines_of(const std::string &text);
std::string example(std::string_view name);

// A face as the reader gives it: (point, texcoord, normal) from 0, -1 for
// none, and the group and material names in force.
struct face
{
    std::vector<std::array<int, 3>> corners;
    std::string group, material;
};

// Faces in file order; materials are looked for in material_dir.
std::vector<face> read_faces(const std::string &path, const std::string &material_dir);

// Judges a whole run of the tool that read `input` (a mesh file of any
// format the tool reads) with these --select
// arguments and wrote `output`: the stand-in host runs the plug-in on the
// same mesh and the tests' oracle, which forms the pairs again from the
// coordinates, judges that run; then the output's triangles must be that
// run's. What is wrong, in words; empty when the output is right.
std::vector<std::string> judge_output(const std::string &input, const std::string &output,
                                      const std::vector<std::string> &select = {});

// The same but for the oracle: only the output's triangles against the
// host's run, for meshes too large for the oracle's plain scan of pairs
// (each triangle left unpaired reads every later one).
std::vector<std::string> judge_output_by_host(const std::string &input, const std::string &output);

// A grid of cols x rows squares, two triangles each, as OBJ text.
std::string grid_obj(int cols, int rows);

// A phase that counts what it is told and asks to stop at the n-th step
// (0: never), for the phases' own tests.
class counting_progress final : public tool::phase_progress
{
  public:
    explicit counting_progress(int stop_after = 0) : stop_at(stop_after) {}
    void begin(std::string_view, uint64_t) override {}
    bool advance(uint64_t n) override
    {
        done += n;
        return ++steps == stop_at;
    }
    bool reach(uint64_t, uint64_t) override { return false; }
    bool end() override { return false; }
    bool wait(int, short, int) override { return false; }
    bool stop_asked() const override { return stop_at > 0 && steps >= stop_at; }

    int stop_at, steps = 0;
    uint64_t done = 0;
};

} // namespace tool_support
