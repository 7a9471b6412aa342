// Many files in one call: each written into the out-dir as a call of its own
// would write it, a line (or a JSON object) per file and the totals, a bad
// file reported while the others go on, and what is refused before the
// first file runs; and the README's ways of running files in parallel, on
// this machine and over several. Escape in a batch is in terminal_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "ssh_host.h"
#include "tool_support.h"

namespace
{

using tool_support::lines_of;

using testing::HasSubstr;
using tool_support::example;
using tool_support::read_file;
namespace fs = std::filesystem;

// what a call with this one input and -o writes
std::string spun(const std::string &input)
{
    tool_support::scratch dir;
    tool_support::run r = tool_support::minihost({input, "-o", dir.path("out.obj")});
    EXPECT_EQ(r.code, 0) << input << "\n" << r.err;
    return read_file(dir.path("out.obj"));
}

// every file and folder under `dir`, relative to it
std::vector<std::string> tree(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(entry.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

// the examples, copied into `dir` with the material file
std::vector<std::string> examples_in(const tool_support::scratch &dir)
{
    dir.write("grid.mtl", read_file(example("grid.mtl")));
    std::vector<std::string> inputs;
    for (const char *name : {"grid.obj", "fan.obj", "strip.obj"})
        inputs.push_back(dir.write(name, read_file(example(name))));
    return inputs;
}

// Each mesh lands in the out-dir (made for the batch) byte for byte as a
// call of its own writes it, the mtllib line as it was; each picture in its
// folder under the input's stem.
TEST(batch, writes_each_file_into_the_out_dir_with_a_line_each_and_the_totals)
{
    tool_support::scratch dir;
    std::vector<std::string> inputs = examples_in(dir);
    std::vector<std::string> args = inputs;
    args.insert(args.end(), {"--out-dir", dir.path("spun"), "--svg", dir.path("pics")});
    tool_support::run r = tool_support::minihost(args);
    ASSERT_EQ(r.code, 0) << r.err;

    const char *said[] = {"16 faces, 16 selected, 6 pairs spun", "8 faces, 8 selected, 4 pairs spun",
                          "8 faces, 8 selected, 4 pairs spun"};
    std::vector<std::string> expected;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        std::string name = fs::path(inputs[i]).filename().string();
        std::string out = dir.path("spun/" + name), svg = dir.path("pics/" + fs::path(name).stem().string() + ".svg");
        expected.push_back(inputs[i] + ": " + said[i] + ", done, written " + out + ", picture " + svg);
        EXPECT_EQ(read_file(out), spun(inputs[i])) << name;
        EXPECT_THAT(read_file(svg), HasSubstr("</svg>")) << name;
    }
    expected.push_back("totals: 3 files: 3 done, 0 nothing to spin, 0 command failed, 0 aborted, 0 errors, 0 not "
                       "started; "
                       "32 faces, 14 pairs spun, 3 meshes written");
    EXPECT_EQ(lines_of(r.out), expected);
    EXPECT_THAT(read_file(dir.path("spun/grid.obj")), HasSubstr("\nmtllib grid.mtl\n"));
}

// With --revert a file's line counts the pairs kept and those put back.
TEST(batch, a_line_tells_the_pairs_put_back)
{
    tool_support::scratch dir;
    std::vector<std::string> args = examples_in(dir);
    args.insert(args.end(), {"--out-dir", dir.path("spun"), "--revert", "surfaces"});
    tool_support::run r = tool_support::minihost(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("grid.obj: 16 faces, 16 selected, 4 pairs spun and kept, 2 put back, done"));
    EXPECT_THAT(r.out, HasSubstr("strip.obj: 8 faces, 8 selected, 4 pairs spun and kept, 0 put back, done"));
}

// A file of quadrilaterals beside a file done: its line says that it held
// nothing to spin, nothing of it is written, and it fails nothing: the
// batch exits 0, alone too (a single run exits 7).
TEST(batch, a_file_with_nothing_to_spin_is_counted_and_fails_nothing)
{
    tool_support::scratch dir;
    std::string quads = dir.write("quads.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n"
                                               "f 1 2 5 4\nf 2 3 6 5\n");
    std::string strip = dir.write("strip.obj", read_file(example("strip.obj")));
    for (bool json : {false, true})
    {
        std::vector<std::string> args{quads, strip, "--out-dir", dir.path("spun")};
        if (json)
            args.push_back("--json");
        tool_support::run r = tool_support::minihost(args);
        std::string said = json ? "--json" : "text";
        EXPECT_EQ(r.code, 0) << said << "\n" << r.err;
        EXPECT_EQ(r.err, quads + ": error: Select 2 or more adjacent Triangles to spin their shared edges\n") << said;
        EXPECT_EQ(tree(dir.path("spun")), std::vector<std::string>{"strip.obj"}) << said;
        std::vector<std::string> out = lines_of(r.out);
        ASSERT_EQ(out.size(), 3u) << said << "\n" << r.out;
        if (!json)
        {
            EXPECT_EQ(out[0], quads + ": 2 faces, 2 selected, 0 pairs spun, nothing to spin (0 triangles, 2 "
                                      "quadrilaterals), not written: the mesh is unchanged");
            EXPECT_THAT(out[1], HasSubstr(", done, written "));
            EXPECT_EQ(out[2], "totals: 2 files: 1 done, 1 nothing to spin, 0 command failed, 0 aborted, 0 errors, 0 "
                              "not started; 10 faces, 4 pairs spun, 1 mesh written");
            continue;
        }
        nlohmann::json first = nlohmann::json::parse(out[0]);
        EXPECT_EQ(first["outcome"], "nothing_to_spin");
        EXPECT_EQ(first["exit_code"], 7);
        EXPECT_EQ(first["selected"]["quadrilaterals"], 2);
        EXPECT_EQ(nlohmann::json::parse(out[1])["outcome"], "done");
        EXPECT_EQ(nlohmann::json::parse(out[2]), nlohmann::json::parse(R"({"totals": {"files": 2, "done": 1,
            "nothing_to_spin": 1, "command_failed": 0, "aborted": 0, "error": 0, "not_started": 0, "faces": 10,
            "pairs": 4, "written": 1, "exit_code": 0}})"));
    }

    // a batch of that file alone exits 0 as well; the same file in a call of its own, 7
    tool_support::run alone = tool_support::minihost({quads, "--out-dir", dir.path("alone")});
    EXPECT_EQ(alone.code, 0) << alone.err;
    EXPECT_THAT(alone.out, HasSubstr("totals: 1 file: 0 done, 1 nothing to spin"));
    EXPECT_EQ(tool_support::minihost({quads, "-o", dir.path("one.obj")}).code, 7);
}

// A file that cannot be read and one with nothing to spin are reported, on
// their lines and on stderr; the files around them are written; the exit
// code is the largest, 7 counting as 0. With --json: an object a line per
// file, each with its exit code, then the totals.
TEST(batch, a_bad_file_is_reported_and_the_others_go_on)
{
    for (bool json : {false, true})
    {
        tool_support::scratch dir;
        std::string grid = dir.write("grid.obj", read_file(example("grid.obj")));
        std::string lone = dir.write("lone.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        std::string bad = dir.write("bad.obj", "v 0 0 0\nf 1 2 3\n");
        std::string fan = dir.write("fan.obj", read_file(example("fan.obj")));
        std::vector<std::string> args{grid, lone, bad, fan, "--out-dir", dir.path("spun")};
        if (json)
            args.push_back("--json");
        tool_support::run r = tool_support::minihost(args);
        std::string said = json ? "--json" : "text";
        EXPECT_EQ(r.code, 2) << said << "\n" << r.err;
        EXPECT_EQ(tree(dir.path("spun")), (std::vector<std::string>{"fan.obj", "grid.obj"})) << said;
        EXPECT_EQ(read_file(dir.path("spun/fan.obj")), spun(example("fan.obj"))) << said;
        EXPECT_THAT(r.err, HasSubstr(lone + ": error: Select 2 or more adjacent Triangles")) << said;
        EXPECT_THAT(r.err, HasSubstr("minihost: " + bad + ":2: face 1 refers to point 2, but the file has 1")) << said;

        std::vector<std::string> out = lines_of(r.out);
        ASSERT_EQ(out.size(), 5u) << said << "\n" << r.out;
        if (!json)
        {
            EXPECT_EQ(out[1], lone + ": 1 face, 1 selected, 0 pairs spun, nothing to spin (1 triangle), "
                                     "not written: the mesh is unchanged");
            EXPECT_EQ(out[2], bad + ": error: " + bad + ":2: face 1 refers to point 2, but the file has 1");
            EXPECT_EQ(out[4], "totals: 4 files: 2 done, 1 nothing to spin, 0 command failed, 0 aborted, 1 error, 0 "
                              "not started; 25 faces, 10 pairs spun, 2 meshes written");
            continue;
        }
        const std::pair<const char *, int> outcomes[] = {
            {"done", 0}, {"nothing_to_spin", 7}, {"error", 2}, {"done", 0}};
        for (size_t i = 0; i < 4; ++i)
        {
            nlohmann::json file = nlohmann::json::parse(out[i]);
            EXPECT_EQ(file["input"]["file"], args[i]) << i;
            EXPECT_EQ(file["outcome"], outcomes[i].first) << i;
            EXPECT_EQ(file["exit_code"], outcomes[i].second) << i;
            EXPECT_EQ(file["output"].is_null(), outcomes[i].second != 0) << i;
        }
        EXPECT_EQ(nlohmann::json::parse(out[0])["spun"]["count"], 6);
        EXPECT_EQ(nlohmann::json::parse(out[2])["not_written"],
                  bad + ":2: face 1 refers to point 2, but the file has 1");
        EXPECT_EQ(nlohmann::json::parse(out[4]), nlohmann::json::parse(R"({"totals": {"files": 4, "done": 2,
            "nothing_to_spin": 1, "command_failed": 0, "aborted": 0, "error": 1, "not_started": 0, "faces": 25, "pairs": 10,
            "written": 2, "exit_code": 2}})"));
    }
}

// Refused before anything runs: nothing written, no folder left made, no line.
TEST(batch, collisions_and_o_are_refused_before_anything_runs)
{
    struct refusal
    {
        std::vector<std::string> args; // "DIR/" is the scratch folder
        const char *says;
    };
    const refusal cases[] = {
        {{"DIR/a/in.obj", "DIR/b/in.obj", "--out-dir", "DIR/spun"},
         "DIR/a/in.obj and DIR/b/in.obj would both be written to DIR/spun/in.obj"},
        {{"DIR/a/in.obj", "DIR/b/in.obj", "--svg", "DIR/pics"},
         "DIR/a/in.obj and DIR/b/in.obj would both be written to DIR/pics/in.svg"},
        {{"DIR/a/in.obj", "DIR/other.obj", "-o", "DIR/out.obj"}, "-o names one file"},
        {{"DIR/a/in.obj", "DIR/other.obj", "--out-dir", "DIR/a"}, "--out-dir DIR/a/in.obj is the input DIR/a/in.obj"},
        {{"DIR/a/in.obj", "DIR/other.obj", "--out-dir", "DIR/alias"},
         "--out-dir DIR/alias/in.obj is the input DIR/a/in.obj"},
        {{"DIR/a/in.obj", "DIR/alias/in.obj"}, "DIR/a/in.obj and DIR/alias/in.obj are the same file"},
        {{"DIR/other.obj", "DIR/other.obj"}, "DIR/other.obj is given twice"},
        {{"DIR/a/in.obj", "DIR/other.obj", "--out-dir", "DIR/spun", "--html", "DIR/other.obj"},
         "--html DIR/other.obj: not a folder"},
        {{"--out-dir", "DIR/spun"}, "--out-dir needs input files"},
        {{"DIR/a/in.obj", "DIR/other.obj", "--out-dir", "-"}, "--out-dir -: a batch writes each file into a folder"},
        {{"DIR/a/in.obj", "DIR/other.obj", "--svg", "-"}, "--svg -: a batch writes each file into a folder"},
        {{"DIR/a/in.obj", "DIR/other.obj", "--out-dir", "DIR/spun", "--revert", "folded"}, "\"folded\" is no reason"},
    };
    for (const refusal &c : cases)
    {
        tool_support::scratch dir;
        fs::create_directories(dir.path("a"));
        fs::create_directories(dir.path("b"));
        dir.write("a/in.obj", read_file(example("strip.obj")));
        dir.write("b/in.obj", read_file(example("fan.obj")));
        dir.write("other.obj", read_file(example("strip.obj")));
        fs::create_directory_symlink("a", dir.path("alias"));
        std::vector<std::string> before = tree(dir.path(""));

        std::vector<std::string> args;
        for (const std::string &arg : c.args)
            args.push_back(dir.placed(arg));
        tool_support::run r = tool_support::minihost(args);
        std::string said = testing::PrintToString(c.args);
        EXPECT_EQ(r.code, 2) << said << "\n" << r.err;
        EXPECT_THAT(r.err, HasSubstr(dir.placed(c.says))) << said;
        EXPECT_EQ(r.out, "") << said;
        EXPECT_EQ(tree(dir.path("")), before) << said;
        EXPECT_EQ(read_file(dir.path("a/in.obj")), read_file(example("strip.obj"))) << said;
    }
}

// The README's command that holds `marker`, with the lines it goes on to
// (after a line that ends in `\`), its indent taken off; "" if none does.
std::string readme_command(std::string_view marker)
{
    std::string readme = read_file(std::string(EXAMPLES_DIR) + "/../README.md");
    size_t at = readme.find(marker);
    if (at == std::string::npos)
        return "";
    std::string command;
    for (size_t start = readme.rfind('\n', at) + 1, end;; start = end + 1)
    {
        end = readme.find('\n', start);
        std::string line = readme.substr(start, end - start);
        line.erase(0, line.find_first_not_of(' '));
        command += line;
        if (end == std::string::npos || line.empty() || line.back() != '\\')
            return command;
        command += '\n';
    }
}

// The README's example of files in parallel, run as written (the tool's path
// aside) on a folder of meshes: every mesh written as a call of its own
// writes it, each line whole, a totals line per call of xargs.
TEST(batch, the_readme_example_runs_files_in_parallel_with_xargs)
{
    std::string command = readme_command("| xargs -0 -P 2");
    ASSERT_NE(command, "") << "the README shows no xargs example";
    size_t tool = command.find("build/tool/minihost");
    ASSERT_NE(tool, std::string::npos) << command;
    command.replace(tool, std::string("build/tool/minihost").size(), TOOL_PATH);

    tool_support::scratch dir;
    fs::create_directories(dir.path("assets/more"));
    std::vector<std::string> meshes;
    for (const char *name : {"grid.obj", "fan.obj", "strip.obj"})
        meshes.push_back(dir.write(std::string("assets/") + name, read_file(example(name))));
    dir.write("assets/grid.mtl", read_file(example("grid.mtl")));
    meshes.push_back(dir.write("assets/more/wide.obj", tool_support::grid_obj(6, 4)));
    meshes.push_back(dir.write("assets/more/tall.obj", tool_support::grid_obj(2, 9)));

    std::string shell = "cd '" + dir.path("") + "' && " + command + " > out.txt 2> err.txt";
    ASSERT_EQ(std::system(shell.c_str()), 0) << command << "\n" << read_file(dir.path("err.txt"));
    for (const std::string &mesh : meshes)
    {
        std::string name = fs::path(mesh).filename().string();
        EXPECT_EQ(read_file(dir.path("spun/" + name)), spun(mesh)) << name;
    }
    size_t files = 0, totals = 0;
    for (const std::string &line : lines_of(read_file(dir.path("out.txt"))))
    {
        bool file = line.rfind("assets/", 0) == 0 && line.find(", done, written spun/") != std::string::npos;
        bool total = line.rfind("totals: ", 0) == 0;
        EXPECT_TRUE(file || total) << line;
        files += file;
        totals += total;
    }
    EXPECT_EQ(files, meshes.size());
    EXPECT_GE(totals, 2u) << "more files than one call takes: xargs makes several";
}

// each JSON line of `text` by its input's file name, its times taken out
std::map<std::string, nlohmann::json> by_input(const std::string &text)
{
    std::map<std::string, nlohmann::json> objects;
    for (const std::string &line : lines_of(text))
    {
        nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(object.is_object()) << line;
        if (!object.is_object())
            continue;
        object.erase("time_ms");
        std::string file = object["input"]["file"].get<std::string>();
        EXPECT_EQ(objects.count(file), 0u) << "two lines for " << file;
        objects[file] = object;
    }
    return objects;
}

// The README's example over several hosts, run as written (the tool's path
// aside) with this machine behind both names its `hosts` file gives, each
// taking three files at once: every mesh and picture comes back byte for byte
// as a run of the tool here writes them, the report holds every file's JSON
// line as that run prints it, and the host keeps nothing. The host's logins
// start in a folder of their own, so a file reaches the tool there only if
// parallel sent it.
TEST(batch, the_readme_example_spreads_files_over_hosts_with_gnu_parallel)
{
    std::string command = readme_command(" parallel -0 --sshloginfile");
    ASSERT_NE(command, "") << "the README shows no GNU parallel example";
    const std::string installed = "/opt/spin/build/tool/minihost";
    size_t tool = command.find(installed);
    ASSERT_NE(tool, std::string::npos) << command;
    command.replace(tool, installed.size(), TOOL_PATH);

    tool_support::scratch dir;
    tool_support::ssh_host host(dir);
    const std::string meshes[] = {"assets/grid.obj", "assets/fan.obj", "assets/strip.obj", "assets/more/wide.obj",
                                  "assets/more/two words.obj"};
    // the files in `sent/`, for parallel to send, and a copy in `here/`,
    // for the tool to run on here
    for (const char *folder : {"sent/", "here/"})
    {
        fs::create_directories(dir.path(std::string(folder) + "assets/more"));
        for (const char *name : {"grid.obj", "fan.obj", "strip.obj", "grid.mtl"})
            dir.write(std::string(folder) + "assets/" + name, read_file(example(name)));
        dir.write(std::string(folder) + "assets/more/wide.obj", tool_support::grid_obj(6, 4));
        dir.write(std::string(folder) + "assets/more/two words.obj", tool_support::grid_obj(2, 9));
    }
    std::string login = host.ssh + " " + host.user;
    dir.write("sent/hosts", "3/" + login + "@localhost\n3/" + login + "@127.0.0.1\n");
    // parallel's notice that asks for a citation, answered in a home of the
    // test's own
    fs::create_directories(dir.path("home/.parallel"));
    dir.write("home/.parallel/will-cite", "");

    std::string shell =
        dir.placed("cd 'DIR/sent' && HOME='DIR/home' && export HOME && ") + command + dir.placed(" 2> 'DIR/err.txt'");
    ASSERT_EQ(std::system(shell.c_str()), 0) << command << "\n"
                                             << read_file(dir.path("err.txt")) << "\nsshd:\n"
                                             << host.log();

    std::string printed;
    for (const std::string &mesh : meshes)
    {
        fs::path picture = fs::path("pictures") / mesh;
        picture.replace_extension(".svg");
        fs::create_directories(dir.path("here/spun/" + mesh.substr(0, mesh.rfind('/'))));
        fs::create_directories(dir.path("here") + "/" + picture.parent_path().string());
        tool_support::run r = tool_support::minihost({mesh, "--json", "-o", "spun/" + mesh, "--svg", picture.string()},
                                                     {.folder = dir.path("here")});
        ASSERT_EQ(r.code, 0) << mesh << "\n" << r.err;
        printed += r.out;
        EXPECT_EQ(read_file(dir.path("sent/spun/" + mesh)), read_file(dir.path("here/spun/" + mesh))) << mesh;
        EXPECT_EQ(read_file(dir.path("sent/" + picture.string())), read_file(dir.path("here/" + picture.string())))
            << picture;
    }
    EXPECT_EQ(by_input(read_file(dir.path("sent/report.jsonl"))), by_input(printed));

    EXPECT_THAT(tree(host.home), testing::IsEmpty()) << "what the host was sent and made stays there";
}

} // namespace
