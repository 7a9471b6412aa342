/*
 * Gives the tool's tests ways to run the tool and judge what it did. minihost forks and execs the
 * tool with stdin, working folder, resource limits and user set as asked, and collects stdout and
 * stderr through temporary files, or a bounded part of stdout through a pipe. minihost_on_terminal
 * and terminal_session put the tool on a pseudo-terminal; a session is driven in the order
 * wait_for, pause, type, go_on, finish, and finish marks the child reaped so the destructor does
 * not kill it. scratch owns a temporary directory removed with its contents. judge_output reruns
 * the host on the input and compares its polygons with those of the written file.
 */
#include "tool_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <tiny_obj_loader.h>

#include "kit/oracle.h"
#include "kit/plugin_file.h"
#include "tool/formats/formats.h"
#include "tool/formats/obj/obj_read.h"
#include "tool/selection.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>

#ifndef TOOL_PATH
#error "TOOL_PATH names the minihost tool under test"
#endif

namespace tool_support
{

namespace
{

// argv points into the strings' buffers, so args must outlive argv and stay unchanged. The
// trailing nullptr ends the list as execv requires.
std::vector<char *> argv_of(std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

int exit_code(int status)
{
    // Follows the shell's convention for signals: a tool killed by SIGINT (2) reports 130, the
    // code the tests expect for Ctrl-C.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string drain(std::FILE *file)
{
    // The child wrote through a duplicate of this file's descriptor and so moved the shared offset
    // to the end. Rewinding is needed before anything can be read back.
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    // Closing also deletes the tmpfile, so each file can be drained only once.
    std::fclose(file);
    return text;
}

// In a forked child: stdin becomes a pipe that a process of its own fills
// with `text`, then closes.
void feed_stdin(const std::string &text)
{
    // A separate writer process fills the pipe, so a text larger than the pipe's buffer does not
    // block the child before it reaches execv. Failure to make the pipe ends the child with 126,
    // as the other setup failures do.
    int ends[2];
    if (::pipe(ends) != 0)
        ::_exit(126);
    if (::fork() == 0)
    {
        ::close(ends[0]);
        for (size_t done = 0; done < text.size();)
        {
            ssize_t n = ::write(ends[1], text.data() + done, text.size() - done);
            if (n <= 0)
                ::_exit(1);
            done += size_t(n);
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
}

} // namespace

run minihost(const std::vector<std::string> &arguments)
{
    return minihost(arguments, launch{});
}

run minihost(const std::vector<std::string> &arguments, const launch &how)
{
    // An empty program means the tool named by TOOL_PATH.
    std::vector<std::string> args{how.program.empty() ? std::string(TOOL_PATH) : how.program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv = argv_of(args);

    // Output goes to tmpfiles rather than pipes, so the parent can simply wait for the child. With
    // O_CLOEXEC the pipe's own descriptors close at exec, while the copy made by dup2 on stdout
    // does not carry the flag.
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    int pipe_ends[2] = {-1, -1};
    // size_t(-1) as stdout_taken means "take all of stdout from the tmpfile".
    bool piped = how.stdout_taken != size_t(-1);
    if (piped && ::pipe2(pipe_ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t child = ::fork();
    if (child == 0)
    {
        // stdin is /dev/null unless stdin_text replaces it with a pipe.
        int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, STDIN_FILENO);
        if (how.stdin_text)
            feed_stdin(*how.stdin_text);
        // The working folder changes before exec, so relative file arguments are resolved in it.
        if (!how.folder.empty() && ::chdir(how.folder.c_str()) != 0)
            ::_exit(126);
        ::dup2(piped ? pipe_ends[1] : ::fileno(out), STDOUT_FILENO);
        ::dup2(::fileno(err), STDERR_FILENO);
        // A value of 0 means no limit. RLIMIT_AS bounds the whole address space.
        struct rlimit limit = {how.memory, how.memory};
        if (how.memory && ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(126);
        struct rlimit file_limit = {how.file_size, how.file_size};
        // With SIGXFSZ ignored, a write past the file-size limit fails with EFBIG instead of
        // killing the tool.
        if (how.file_size && (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &file_limit) != 0))
            ::_exit(126);
        // A negative user means no change. Groups and gid must be dropped before setuid, after
        // which the process could no longer change them. The same number serves as uid and gid.
        if (how.user >= 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(how.user)) != 0 || ::setuid(uid_t(how.user)) != 0))
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string taken;
    if (piped)
    {
        ::close(pipe_ends[1]);
        char buffer[4096];
        // Reads at most stdout_taken bytes and then closes the read end. Any later write by the
        // tool to stdout gets EPIPE or SIGPIPE.
        while (taken.size() < how.stdout_taken)
        {
            ssize_t n = ::read(pipe_ends[0], buffer, std::min(sizeof buffer, how.stdout_taken - taken.size()));
            if (n <= 0)
                break;
            taken.append(buffer, size_t(n));
        }
        ::close(pipe_ends[0]);
    }
    // The wait comes only after the pipe is read. Waiting first could hang on a tool blocked
    // writing to a full pipe.
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string written = drain(out);
    // When stdout is piped, its tmpfile is still drained, which also closes it.
    return {exit_code(status), piped ? taken : written, drain(err)};
}

terminal_run minihost_on_terminal(const std::vector<std::string> &arguments, std::string_view typed)
{
    std::vector<std::string> args{TOOL_PATH};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv = argv_of(args);

    int terminal = -1;
    // forkpty makes the pseudo-terminal the child's controlling terminal and its stdin, stdout and
    // stderr.
    pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        throw std::runtime_error("forkpty failed");
    if (child == 0)
    {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    // the keys wait in the terminal's input until the tool reads them
    if (::write(terminal, typed.data(), typed.size()) != ssize_t(typed.size()))
        throw std::runtime_error("cannot type on the pseudo-terminal");

    terminal_run result;
    char buffer[4096];
    // Reads until read returns 0 or an error, which happens once no process holds the terminal's
    // other end any longer.
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;)
        result.screen.append(buffer, size_t(n));
    int status = 0;
    ::waitpid(child, &status, 0);
    result.code = exit_code(status);

    struct termios mode
    {
    };
    // The mode is read through the master after the tool has ended. It counts as restored when
    // canonical input and echo are both on.
    result.restored = ::tcgetattr(terminal, &mode) == 0 && (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
    ::close(terminal);
    return result;
}

terminal_session::terminal_session(const std::vector<std::string> &arguments)
{
    std::vector<std::string> args{TOOL_PATH};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv = argv_of(args);

    int slave = -1;
    // before is the fresh terminal's mode, the one mode_kept compares against.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || ::tcgetattr(slave, &before) != 0)
        throw std::runtime_error("no pseudo-terminal");
    child = ::fork();
    if (child == 0)
    {
        ::close(master);
        // a session of its own, the terminal its controlling one, in front
        if (::login_tty(slave) != 0)
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(slave);
}

terminal_session::~terminal_session()
{
    // child is still positive only when finish was not reached. Killing it then keeps a failed
    // test from leaving the tool running.
    if (child > 0)
    {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ::close(master);
}

bool terminal_session::read_more(int timeout_ms)
{
    // A timeout of 0, as used by pause, takes only what is ready already.
    struct pollfd ready = {master, POLLIN, 0};
    if (::poll(&ready, 1, timeout_ms) <= 0)
        return false;
    char buffer[4096];
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    screen.append(buffer, size_t(n));
    return true;
}

bool terminal_session::wait_for(std::string_view text)
{
    // a minute is no timing: only a tool that hangs takes it
    for (;;)
    {
        // The search starts at seen, and seen then moves past the match, so successive waits need
        // successive occurrences of their text.
        size_t at = screen.find(text, seen);
        if (at != std::string::npos)
        {
            seen = at + text.size();
            return true;
        }
        if (!read_more(60000))
            return false;
    }
}

void terminal_session::type(std::string_view keys)
{
    if (::write(master, keys.data(), keys.size()) != ssize_t(keys.size()))
        throw std::runtime_error("cannot type on the pseudo-terminal");
}

void terminal_session::pause()
{
    ::kill(child, SIGSTOP);
    int status = 0;
    ::waitpid(child, &status, WUNTRACED);
    while (read_more(0))
        ;
}

void terminal_session::go_on()
{
    ::kill(child, SIGCONT);
}

int terminal_session::finish()
{
    // Reads until the terminal closes or stays silent for a minute, then reaps the child. Setting
    // child to −1 keeps the destructor from killing a reaped process.
    while (read_more(60000))
        ;
    int status = 0;
    ::waitpid(child, &status, 0);
    child = -1;
    return exit_code(status);
}

bool terminal_session::mode_kept() const
{
    struct termios now
    {
    };
    // Every flag set and every control character must match the mode the terminal had before the
    // tool started.
    return ::tcgetattr(master, &now) == 0 && now.c_iflag == before.c_iflag && now.c_oflag == before.c_oflag &&
           now.c_lflag == before.c_lflag && now.c_cflag == before.c_cflag &&
           std::equal(std::begin(now.c_cc), std::end(now.c_cc), std::begin(before.c_cc));
}

std::string terminal_session::last_bar() const
{
    // a bar is drawn as "\r" + its phase's name, padded
    size_t at = screen.rfind('\r');
    // Walks back from the last '\r' to each earlier one. The name runs up to a space, escape, CR
    // or LF, and the latest name that is one of the five phases wins. For example, "…\rreading
    // 1.0 MB" gives "reading". The at == 0 test stops the walk before at − 1 would wrap.
    while (at != std::string::npos)
    {
        size_t end = screen.find_first_of(" \x1b\r\n", at + 1);
        std::string name = screen.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        for (const char *phase : {"reading", "spinning", "checking", "drawing", "writing"})
            if (name == phase)
                return name;
        at = at == 0 ? std::string::npos : screen.rfind('\r', at - 1);
    }
    return "";
}

scratch::scratch()
{
    std::string name = (std::filesystem::temp_directory_path() / "minihost-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place in name's buffer, which is why name is kept as the
    // directory.
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("cannot make a scratch directory");
    dir = name;
}

scratch::~scratch()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(dir, ignored);
}

std::string scratch::write(std::string_view name, std::string_view text) const
{
    std::string file = path(name);
    // The temporary stream writes the bytes unchanged and closes at the end of the statement, so
    // the file is complete on return.
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

std::vector<std::string> scratch::files() const
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace
{

std::string folder_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    // Keeps the trailing slash. A bare file name gives "".
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// a mesh file of any format, read as the tool reads it
tool::mesh_file read_mesh(const std::string &path)
{
    std::string bytes = read_file(path);
    tool::mesh_format format = tool::format_of(path, bytes, path);
    return tool::parse_mesh(format, std::move(bytes), path, folder_of(path));
}

// the mesh file with these --select arguments applied (every face without any)
tool::mesh_file read_selected(const std::string &path, const std::vector<std::string> &select)
{
    tool::mesh_file file = read_mesh(path);
    std::vector<tool::selector> selectors;
    for (const std::string &text : select)
        selectors.push_back(tool::parse_selector(text));
    tool::apply_selection(file, selectors);
    return file;
}

// each polygon's point list from its least point on, counted

std::map<std::vector<uint32_t>, int> polygons_of(const minihost::mesh &m)
{
    std::map<std::vector<uint32_t>, int> counted;
    m.each_polygon(
        [&](const minihost::polygon &p)
        {
            std::vector<uint32_t> points = p.points();
            // Rotating to the least point makes the same cycle from any start compare equal, while
            // the winding is kept. For example, {5,2,7} becomes {2,7,5}, and a reversed polygon
            // stays distinct.
            std::rotate(points.begin(), std::min_element(points.begin(), points.end()), points.end());
            ++counted[points];
        });
    return counted;
}

// the output's polygons against the host's, each as often
void compare_with_host(const minihost::host &host, const std::string &output, std::vector<std::string> &problems)
{
    std::map<std::vector<uint32_t>, int> want = polygons_of(host.current());
    std::map<std::vector<uint32_t>, int> got = polygons_of(read_mesh(output).model);
    auto text = [](const std::vector<uint32_t> &points)
    {
        std::string t = "f";
        for (uint32_t p : points)
            t += " " + std::to_string(p);
        return t;
    };
    // A polygon counts as wrong when the output has it a different number of times, including
    // none. The second loop reports polygons the host never made.
    for (const auto &[points, n] : want)
        if (int has = got.contains(points) ? got.at(points) : 0; has != n)
            problems.push_back(output + " has " + text(points) + " " + std::to_string(has) + " times, not " +
                               std::to_string(n));
    for (const auto &[points, n] : got)
        if (!want.contains(points))
            problems.push_back(output + " has " + text(points) + ", which the host's run has not");
}

} // namespace

std::vector<std::string> judge_output(const std::string &input, const std::string &output,
                                      const std::vector<std::string> &select)
{
    tool::mesh_file file = read_selected(input, select);
    minihost::host host(file.model);
    int32_t result = host.run(testing_support::loaded_command());
    std::vector<std::string> problems = testing_support::oracle_loaded(file.model, host, result);
    compare_with_host(host, output, problems);
    return problems;
}

std::vector<std::string> judge_output_by_host(const std::string &input, const std::string &output)
{
    // Unlike judge_output, the host's result is not judged by the oracle; only the polygons are
    // compared.
    minihost::host host(read_selected(input, {}).model);
    host.run(testing_support::loaded_command());
    std::vector<std::string> problems;
    compare_with_host(host, output, problems);
    return problems;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each '\n'. A trailing newline adds no empty last line, and a last line without
    // one is still kept.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string scratch::placed(std::string text) const
{
    // Every "DIR/" becomes path(""), the scratch directory's own path.
    for (size_t at; (at = text.find("DIR/")) != std::string::npos;)
        text.replace(at, 4, path(""));
    return text;
}

std::string example(std::string_view name)
{
    return std::string(EXAMPLES_DIR) + "/" + std::string(name);
}

std::vector<face> read_faces(const std::string &path, const std::string &material_dir)
{
    tinyobj::ObjReaderConfig config;
    // Faces are not triangulated, so each keeps its corner count.
    config.triangulate = false;
    config.mtl_search_path = material_dir;
    tinyobj::ObjReader reader;
    if (!reader.ParseFromFile(path, config))
        throw std::runtime_error(path + ": " + reader.Error());

    std::vector<face> faces;
    for (const tinyobj::shape_t &shape : reader.GetShapes())
    {
        // shape.mesh.indices is flat across a shape's faces. at runs on through it while
        // num_face_vertices[f] gives each face's share.
        size_t at = 0;
        for (size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f)
        {
            face read;
            read.group = shape.name;
            int material = shape.mesh.material_ids[f];
            // A material id of −1 means the face has no material, and its material is then left as
            // constructed.
            if (material >= 0)
                read.material = reader.GetMaterials()[size_t(material)].name;
            for (size_t k = 0; k < shape.mesh.num_face_vertices[f]; ++k, ++at)
            {
                const tinyobj::index_t &i = shape.mesh.indices[at];
                read.corners.push_back({i.vertex_index, i.texcoord_index, i.normal_index});
            }
            faces.push_back(std::move(read));
        }
    }
    return faces;
}

std::string grid_obj(int cols, int rows)
{
    std::string text;
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= cols; ++c)
            text += "v " + std::to_string(c) + " " + std::to_string(r) + " 0\n";
    // Vertices are numbered row by row from 1, so (c, r) is r(cols+1)+c+1. For cols = 2, (1,1) is
    // 5.
    auto at = [&](int c, int r) { return std::to_string(r * (cols + 1) + c + 1); };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
        {
            // Each cell gives two counter-clockwise triangles split along its rising diagonal. A
            // 300 × 300 grid thus has 90,601 vertices and 180,000 faces.
            text += "f " + at(c, r) + " " + at(c + 1, r) + " " + at(c + 1, r + 1) + "\n";
            text += "f " + at(c, r) + " " + at(c + 1, r + 1) + " " + at(c, r + 1) + "\n";
        }
    return text;
}

} // namespace tool_support
