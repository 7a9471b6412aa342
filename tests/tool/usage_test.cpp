// The tool's answers to each way of using it: the exit code, the message,
// and no output file wherever none is due.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <tuple>

#include "tool_support.h"

namespace
{

using testing::HasSubstr;
using testing::StartsWith;
using tool_support::example;
using tool_support::read_file;

// Wraps std::filesystem::exists; the tests use it to check whether the tool left an output file or
// folder behind.
bool exists(const std::string &path)
{
    return std::filesystem::exists(path);
}

// One way of selecting faces and the answer it must get: the exit code and a piece of text the
// tool must print.
struct select_case
{
    std::vector<std::string> args;
    int code;
    std::string says; // on stdout for 0, on stderr otherwise
};

// Each case runs on the same example grid of 16 faces. The counts follow from the selectors:
// faces:1,4,7-9 expands to 1, 4, 7, 8 and 9, which makes 5. Two -s options add up: group:left
// gives 8 and faces:9-10 adds 2 more, which makes 10. faces:3,17 is refused because 17 is past the
// last face, 16.
TEST(usage, each_selector_selects_its_faces_or_says_why_none)
{
    std::string grid = example("grid.obj");
    const select_case cases[] = {
        {{}, 0, "selected   16 faces: 16 triangles"},
        {{"--select", "all"}, 0, "selected   16 faces"},
        {{"--select", "group:left"}, 0, "selected   8 faces"},
        {{"--select", "material:blue"}, 0, "selected   8 faces"},
        {{"--select", "faces:1,4,7-9"}, 0, "selected   5 faces"},
        {{"-s", "group:left", "-s", "faces:9-10"}, 0, "selected   10 faces"},
        {{"--select", "group:middle"},
         2,
         "--select group:middle matches no face of " + grid + "; the groups are left, right"},
        {{"--select", "material:green"}, 2, "matches no face of " + grid + "; the materials are red, blue"},
        {{"--select", "faces:3,17"}, 2, "--select faces:3,17: face 17 is beyond the last face of " + grid + " (16)"},
        {{"--select", "faces:9-7"}, 2, "\"9-7\" is not a face number or a rising range"},
        {{"--select", "faces:1,,2"}, 2, "\"\" is not a face number or a rising range"},
        {{"--select", "group:"}, 2, "--select group:: expected all, group:NAME, material:NAME or faces:LIST"},
        {{"--select", "everything"}, 2, "--select everything: expected all, group:NAME"},
    };
    for (const select_case &c : cases)
    {
        // A fresh directory for each case, so an out.obj left by an earlier case cannot make the
        // existence check pass.
        tool_support::scratch dir;
        std::vector<std::string> args{grid, "-o", dir.path("out.obj")};
        // The selector options go after the input and -o, so each case changes only the selection.
        args.insert(args.end(), c.args.begin(), c.args.end());
        tool_support::run r = tool_support::minihost(args);
        // The case's arguments, printed in failure messages to show which case failed.
        std::string said = testing::PrintToString(c.args);
        EXPECT_EQ(r.code, c.code) << said << "\n" << r.err;
        // Success is reported on stdout and refusals on stderr, so the expected text is looked for
        // in the stream that matches the code.
        EXPECT_THAT(c.code == 0 ? r.out : r.err, HasSubstr(c.says)) << said;
        // The output exists exactly when the exit code is 0: a refused selection writes no file at
        // all.
        EXPECT_EQ(exists(dir.path("out.obj")), c.code == 0) << said;
    }
}

// A quadrilateral in the selection is no triangle the command takes: it is
// counted apart, left as it was, and never one of the unpaired triangles.
TEST(usage, a_selected_quadrilateral_is_ignored_not_counted_as_a_triangle)
{
    tool_support::scratch dir;
    // Two triangles share edge 1-3, and the quadrilateral 2 5 6 3 touches them. Only the triangles
    // can pair, so "unpaired 0" holds even though a third face was selected.
    std::string in = dir.write("quad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
                                           "f 1 2 3\nf 1 3 4\nf 2 5 6 3\n");
    std::string out = dir.path("out.obj");
    tool_support::run r = tool_support::minihost({in, "-o", out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("selected   3 faces: 2 triangles, 1 other polygon ignored\n"));
    EXPECT_THAT(r.out, HasSubstr("unpaired   0 selected triangles"));
    // The quadrilateral is written back unchanged and stays the last face.
    EXPECT_THAT(read_file(out), testing::EndsWith("f 2 5 6 3\n"));
    EXPECT_THAT(tool_support::judge_output(in, out), testing::IsEmpty());

    // Without -o, --json prints the summary on stdout. In it the ignored count (1) is broken down
    // again by kind (quadrilaterals 1).
    r = tool_support::minihost({in, "--json"});
    nlohmann::json summary = nlohmann::json::parse(r.out);
    EXPECT_EQ(summary["selected"],
              nlohmann::json::parse(R"({"faces":3,"triangles":2,"ignored":1,"quadrilaterals":1})"));
    EXPECT_EQ(summary["unpaired"]["count"], 0);
}

// One malformed input: a label for failure messages, the file's text, and the message expected
// right after the input's path.
struct bad_file
{
    const char *what;
    std::string text;
    std::string says; // after the file's path
};

// Every case must exit 2, name the input path (with ":line:" where a line is to blame) and create
// no out.obj.
TEST(usage, bad_input_names_file_and_line_and_writes_nothing)
{
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const bad_file cases[] = {
        {"point out of range", triangle + "f 1 2 9\n", ":4: face 1 refers to point 9, but the file has 3"},
        {"point before the first", triangle + "f 1 2 3\nf -4 1 2\n",
         ":5: face 2 refers to a point before the first one"},
        {"texcoord out of range", triangle + "vt 0 0\nf 1/1 2/2 3/1\n",
         ":5: face 1 refers to texture coordinate 2, but the file has 1"},
        {"normal out of range", triangle + "f 1//1 2//1 3//1\n", ":4: face 1 refers to normal 1, but the file has 0"},
        {"index zero", triangle + "f 0 1 2\n", ":4: cannot read this face: an index is 0 or not a number"},
        {"points only", triangle, ": no faces: the mesh is empty"},
        {"empty file", "", ": the file is empty"},
        {"binary", std::string("# x\n\0\0\x01\x02", 8), ":2: binary data: not an OBJ file"},
        {"other text", "<html><body>a mesh?</body></html>\n", ": no `v` or `f` lines: not an OBJ file"},
    };
    // Each case gets its own scratch directory with the file always named in.obj, so the expected
    // text can be appended to that path.
    for (const bad_file &c : cases)
    {
        tool_support::scratch dir;
        std::string in = dir.write("in.obj", c.text);
        tool_support::run r = tool_support::minihost({in, "-o", dir.path("out.obj")});
        EXPECT_EQ(r.code, 2) << c.what;
        EXPECT_THAT(r.err, HasSubstr(in + c.says)) << c.what;
        EXPECT_FALSE(exists(dir.path("out.obj"))) << c.what;
    }
}

// `-` reads the mesh from stdin, as `-o -` writes it to stdout; the report
// names it stdin, and its material files are looked for in the current
// folder. What has no sense for a stream is refused before anything runs.
TEST(usage, dash_reads_the_mesh_from_stdin)
{
    // Feeds grid.obj on stdin, with the tool running in the scratch directory.
    tool_support::scratch dir;
    std::string grid = read_file(example("grid.obj"));
    // The material file is copied next to where the tool runs, since a stream has no folder of its
    // own to look in.
    dir.write("grid.mtl", read_file(example("grid.mtl")));
    // A reference run from the file itself. Its output, spun, is what each stdin run must produce.
    ASSERT_EQ(tool_support::minihost({example("grid.obj"), "-o", dir.path("from-file.obj")}).code, 0);
    std::string spun = read_file(dir.path("from-file.obj"));
    // dir.path("") is the scratch directory itself. Relative names such as out.obj therefore land
    // in it.
    tool_support::launch piped{.stdin_text = grid, .folder = dir.path("")};

    struct stdin_case
    {
        const char *what;
        std::vector<std::string> args;
        int code;
        std::string says; // on stdout for 0, on stderr otherwise
    };
    // The refused cases are "- -" (stdin read twice) and any batch option that derives file names
    // from the input's name (--out-dir, or --svg with a folder). A mesh on stdin has no such name.
    const stdin_case cases[] = {
        {"to a file", {"-", "-o", "out.obj"}, 0, "input      stdin: 15 points, 16 faces\n"},
        {"to stdout", {"-", "-o", "-"}, 0, spun},
        {"as JSON", {"-", "--json"}, 0, R"({"input":{"file":"stdin","points":15,"faces":16,)"},
        {"in a batch", {"-", example("strip.obj")}, 0, "stdin: 16 faces, 16 selected, 6 pairs spun, done"},
        {"given twice", {"-", "-"}, 2, "minihost: - is given twice: stdin can be read once\n"},
        {"in a batch's folder", {"-", "--out-dir", "spun"}, 2, "-: a mesh on stdin has no file name"},
        {"a picture in a batch's folder",
         {"-", example("strip.obj"), "--svg", "pictures"},
         2,
         "-: a mesh on stdin has no file name"},
    };
    for (const stdin_case &c : cases)
    {
        // Every case uses the same launch, so each run gets the whole grid text on stdin again.
        tool_support::run r = tool_support::minihost(c.args, piped);
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
        EXPECT_THAT(c.code == 0 ? r.out : r.err, HasSubstr(c.says)) << c.what;
        // Without grid.mtl in the run folder the tool would print a warning. Its absence shows the
        // material file was found there.
        if (c.code == 0)
        {
            // the mesh's material file was found in the current folder
            EXPECT_THAT(r.err, testing::Not(HasSubstr("warning"))) << c.what;
        }
    }
    // The relative out.obj from the "to a file" case was written in the scratch directory, byte
    // for byte like the file-based run.
    EXPECT_EQ(read_file(dir.path("out.obj")), spun);
    // The refused batch cases must not have created their output folders before refusing.
    EXPECT_FALSE(exists(dir.path("spun")));
    EXPECT_FALSE(exists(dir.path("pictures")));

    // without its material file, and with an error, the messages name stdin
    tool_support::run r =
        tool_support::minihost({"-"}, {.stdin_text = grid, .folder = std::filesystem::temp_directory_path()});
    // Run from the temporary folder, where the test expects no grid.mtl to be found, the warning
    // names stdin rather than a path.
    EXPECT_THAT(r.err, HasSubstr("minihost: stdin: warning: line 16: Material file [ grid.mtl ] not found"));
    r = tool_support::minihost({"-", "-o", dir.path("bad.obj")}, {.stdin_text = grid + "f 1 2 x\n"});
    EXPECT_EQ(r.code, 2);
    EXPECT_THAT(r.err, HasSubstr("minihost: stdin:77: cannot read this face"));
    EXPECT_FALSE(exists(dir.path("bad.obj")));
}

// A missing path and a directory are both refused with exit 2, each with its own message.
TEST(usage, missing_or_unreadable_file_is_bad_input)
{
    tool_support::scratch dir;
    std::string missing = dir.path("missing.obj");
    std::string folder = dir.path("folder.obj");
    // The directory is named with a .obj ending, so it is refused for what it is, not for its
    // name.
    std::filesystem::create_directory(folder);

    tool_support::run r = tool_support::minihost({missing});
    EXPECT_EQ(r.code, 2);
    EXPECT_THAT(r.err, HasSubstr(missing + ": no such file"));

    r = tool_support::minihost({folder});
    EXPECT_EQ(r.code, 2);
    EXPECT_THAT(r.err, HasSubstr(folder + ": is a directory, not an OBJ file"));

    // permissions do not stop root
    if (::geteuid() != 0)
    {
        std::string locked = dir.write("locked.obj", tool_support::grid_obj(1, 1));
        ::chmod(locked.c_str(), 0);
        r = tool_support::minihost({locked});
        EXPECT_EQ(r.code, 2);
        EXPECT_THAT(r.err, HasSubstr(locked + ": cannot read: Permission denied"));
    }
}

// The output's parent folders do not exist. The tool must refuse instead of creating them.
TEST(usage, unwritable_output_is_bad_input)
{
    tool_support::scratch dir;
    std::string out = dir.path("no/such/dir/out.obj");
    tool_support::run r = tool_support::minihost({example("strip.obj"), "-o", out});
    EXPECT_EQ(r.code, 2);
    EXPECT_THAT(r.err, HasSubstr(out + ": cannot write: No such file or directory"));
    // Nothing at all appears in the scratch directory: no folders and no partial file.
    EXPECT_TRUE(dir.files().empty());
}

TEST(usage, bad_plugin_file_is_bad_input)
{
    tool_support::scratch dir;
    std::string text = dir.write("text.p", "not a library\n");
    // Two bad plug-ins: a path that does not exist and a plain text file. Each is paired with the
    // words expected after its path.
    for (const auto &[plugin, says] :
         {std::pair{dir.path("none.p"), ": no such plug-in file"}, std::pair{text, ": not a loadable library"}})
    {
        tool_support::run r = tool_support::minihost({example("strip.obj"), "--plugin", plugin});
        EXPECT_EQ(r.code, 2);
        EXPECT_THAT(r.err, HasSubstr(plugin + says));
    }
}

// One selection with no pair to spin: the mesh, the -s options, the text describing what was
// selected, the hint line, and the expected "selected" object of the JSON report.
struct nothing_case
{
    const char *what;
    std::string obj;
    std::vector<std::string> select;
    std::string holds; // what the selection held, after "nothing to spin: "
    const char *hint;
    nlohmann::json selected;
};

// Fewer than two triangles selected: the command says so, as the host shows
// it; the summary says what the selection held and what to do, the tool
// exits 7 and writes nothing, not even the picture.
TEST(usage, a_selection_of_fewer_than_two_triangles_has_nothing_to_spin)
{
    // two squares and a pentagon side by side, and a triangle apart
    //
    //   4-----5-----6-----9
    //   |     |     |      `.
    //   |     |     |        8    12
    //   |     |     |      .'     | `.
    //   1-----2-----3-----7       10---11
    const std::string props = "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n"
                              "v 3 0 0\nv 3.5 0.5 0\nv 3 1 0\nv 5 0 0\nv 6 0 0\nv 5 1 0\n"
                              "f 1 2 5 4\nf 2 3 6 5\nf 3 7 8 9 6\nf 10 11 12\n";
    // The hint shown when polygons other than triangles were selected. A lone triangle gets a
    // different hint (see the third case).
    const char *triangulate = "           the command spins pairs of triangles that share an edge: triangulate these "
                              "faces first, or select such triangles\n";
    // Over all four faces, the pentagon counts as an "other polygon". That makes ignored 3: two
    // quadrilaterals plus the pentagon.
    const nothing_case cases[] = {
        {"quadrilaterals only",
         props,
         {"-s", "faces:1-2"},
         "2 faces selected: 0 triangles, 2 quadrilaterals",
         triangulate,
         {{"faces", 2}, {"triangles", 0}, {"ignored", 2}, {"quadrilaterals", 2}}},
        {"one triangle among other polygons",
         props,
         {},
         "4 faces selected: 1 triangle, 2 quadrilaterals, 1 other polygon",
         triangulate,
         {{"faces", 4}, {"triangles", 1}, {"ignored", 3}, {"quadrilaterals", 2}}},
        {"one triangle alone",
         props,
         {"-s", "faces:4"},
         "1 face selected: 1 triangle",
         "           the command spins pairs of triangles that share an edge: select two or more such triangles\n",
         {{"faces", 1}, {"triangles", 1}, {"ignored", 0}, {"quadrilaterals", 0}}},
    };
    for (const nothing_case &c : cases)
    {
        tool_support::scratch dir;
        std::string in = dir.write("props.obj", c.obj);
        // --svg is asked for too, so the check below also proves that no picture was written.
        std::vector<std::string> args{in, "-o", dir.path("out.obj"), "--svg", dir.path("out.svg")};
        args.insert(args.end(), c.select.begin(), c.select.end());
        tool_support::run r = tool_support::minihost(args);
        EXPECT_EQ(r.code, 7) << c.what;
        // stderr carries exactly the host's own message, unchanged.
        EXPECT_EQ(r.err, "error: Select 2 or more adjacent Triangles to spin their shared edges\n") << c.what;
        EXPECT_THAT(r.out, HasSubstr("\nspun       nothing to spin: " + c.holds + "\n" + c.hint +
                                     "written    nothing: the mesh is unchanged\n"))
            << c.what;
        EXPECT_THAT(r.out, testing::Not(HasSubstr("discarded"))) << c.what;
        // Only the input remains: no out.obj and no out.svg.
        EXPECT_EQ(dir.files(), std::vector<std::string>{"props.obj"}) << c.what;

        // The same run again with a JSON report. The checks below require it to agree with the
        // text summary.
        args.push_back("--json");
        r = tool_support::minihost(args);
        EXPECT_EQ(r.code, 7) << c.what;
        nlohmann::json report = nlohmann::json::parse(r.out);
        EXPECT_EQ(report["outcome"], "nothing_to_spin") << c.what;
        EXPECT_EQ(report["selected"], c.selected) << c.what;
        EXPECT_EQ(report["spun"]["count"], 0) << c.what;
        // operator[] on a non-const nlohmann::json yields null for a missing key. These checks
        // therefore pass whether the key is absent or explicitly null.
        EXPECT_EQ(report["reasons"], nullptr) << c.what;
        EXPECT_EQ(report["output"], nullptr) << c.what;
        EXPECT_EQ(report["not_written"], "the mesh is unchanged") << c.what;
        EXPECT_EQ(dir.files(), std::vector<std::string>{"props.obj"}) << c.what;
    }
}

// --dry-run still spins and reports the 6 pairs, but leaves the directory empty.
TEST(usage, dry_run_reports_and_writes_nothing)
{
    tool_support::scratch dir;
    tool_support::run r = tool_support::minihost({example("grid.obj"), "-o", dir.path("out.obj"), "--dry-run"});
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.out, HasSubstr("spun       6 pairs"));
    EXPECT_THAT(r.out, HasSubstr("written    nothing: --dry-run"));
    EXPECT_TRUE(dir.files().empty());
}

// With --log the host calls are printed first. A blank line separates them from the summary, which
// starts with "input".
TEST(usage, log_prints_the_host_calls_before_the_summary)
{
    tool_support::run r = tool_support::minihost({example("strip.obj"), "--log"});
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.out, StartsWith("begin_edit 0 0 1\nlookup \"Info Messages\" 1\n"));
    EXPECT_THAT(r.out, HasSubstr("remove_polygon 6\nadd_polygon FACE 0 (no material) 3 3 4 9\nremove_polygon 5\n"));
    EXPECT_THAT(r.out, HasSubstr("end_edit 0 2\n\ninput      "));
}

// A 6 x 4 grid spins 24 pairs: the summary lists 10 and says how many more,
// --pairs lists all 24 and nothing more.
TEST(usage, pairs_lists_every_spun_pair)
{
    // A 6 x 4 grid has 24 squares, and each square spins as one pair.
    tool_support::scratch dir;
    std::string grid = dir.write("grid.obj", tool_support::grid_obj(6, 4));
    // Each tuple holds the arguments, how many pair lines must appear, and whether the "... and N
    // more" line must appear. Without --pairs that is 24 - 10 = 14 more.
    for (const auto &[args, listed, more] : {std::tuple{std::vector<std::string>{grid}, 10, true},
                                             std::tuple{std::vector<std::string>{grid, "--pairs"}, 24, false}})
    {
        tool_support::run r = tool_support::minihost(args);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr("spun       24 pairs"));
        // Matches one listed pair line, such as "  #3 faces 5+6: edge ...".
        std::regex pair_line(R"(\n  #[0-9]+ faces [0-9]+\+[0-9]+: edge )");
        EXPECT_EQ(std::distance(std::sregex_iterator(r.out.begin(), r.out.end(), pair_line), std::sregex_iterator()),
                  listed);
        EXPECT_EQ(r.out.find("  ... and 14 more (--pairs lists them all)\n") != std::string::npos, more);
    }
}

TEST(usage, help_gives_an_example_for_each_option_and_the_exit_codes)
{
    tool_support::run r = tool_support::minihost({"--help"});
    EXPECT_EQ(r.code, 0);
    // For each option, searches for "e.g." anywhere from that option's place in the help text
    // onward.
    for (const char *option :
         {"input INPUT", "-o,--output OUT", "--out-dir DIR", "-s,--select WHICH", "-n,--dry-run", "--log",
          "--pairs", "--view SIDE", "--zoom WHAT", "--revert REASON,...", "--plugin PATH"})
    {
        size_t at = r.out.find(option);
        ASSERT_NE(at, std::string::npos) << option;
        EXPECT_NE(r.out.find("e.g.", at), std::string::npos) << option;
    }
    // every code of the README's table, each at the start of a line
    std::string readme = read_file(example("../README.md"));
    size_t table = readme.find("| Exit code | Meaning |");
    ASSERT_NE(table, std::string::npos);
    // Matches table rows that begin with a number. The header row "| Exit code" and the separator
    // row do not match.
    std::regex row(R"(^\| (\d+)[ |])");
    int codes = 0;
    std::istringstream rows(readme.substr(table));
    // Stops at the first line that does not start with "|", which is where the table ends.
    for (std::string line; std::getline(rows, line) && line.starts_with("|");)
        if (std::smatch m; std::regex_search(line, m, row))
        {
            // Each code must start a help line, indented two spaces and followed by its meaning.
            EXPECT_THAT(r.out, testing::ContainsRegex("\n  " + m[1].str() + " +[A-Za-z]")) << line;
            ++codes;
        }
    // The README's table is expected to have exactly 9 codes.
    EXPECT_EQ(codes, 9);
    for (const char *words : {"refused outputs", "SIGTERM 143", "SIGHUP 129", "7 counting as 0"})
        EXPECT_THAT(r.out, HasSubstr(words));

    // An unknown option exits 2 and points to --help.
    r = tool_support::minihost({"--no-such-option"});
    EXPECT_EQ(r.code, 2);
    EXPECT_THAT(r.err, HasSubstr("Run with --help"));
}

TEST(usage, version_prints_the_release_and_exits_0)
{
    tool_support::run r = tool_support::minihost({"--version"});
    EXPECT_EQ(r.code, 0);
    // SPIN_VERSION is a string macro from the build. It is joined to the literal at compile time.
    EXPECT_EQ(r.out, "minihost " SPIN_VERSION "\n");
    EXPECT_EQ(r.err, "");
}

// The bar names each phase and ends it at 100 %; Escape typed before the
// run even began stops it at its first phase. The terminal leaves raw mode
// whatever the outcome.
TEST(usage, esc_on_the_terminal_aborts_and_writes_nothing)
{
    struct typed_case
    {
        const char *keys;
        int code;
    };
    // Typing nothing, or an ordinary key, lets the run finish with 0. Escape (0x1b) aborts it with
    // 3.
    for (const typed_case &c : {typed_case{"", 0}, typed_case{"x", 0}, typed_case{"\x1b", 3}})
    {
        tool_support::scratch dir;
        // A 17 x 16 grid, meaning 272 squares and 544 triangles.
        std::string in = dir.write("big.obj", tool_support::grid_obj(17, 16));
        std::string out = dir.path("out.obj");
        tool_support::terminal_run r = tool_support::minihost_on_terminal({in, "-o", out}, c.keys);
        std::string said = testing::PrintToString(std::string(c.keys));
        EXPECT_EQ(r.code, c.code) << said << "\n" << r.screen;
        // The terminal must be back in line mode with echo in every case, aborted or not.
        EXPECT_TRUE(r.restored) << said;
        if (c.code == 0)
        {
            // On a full run the reading bar is drawn complete at 100 %.
            EXPECT_THAT(r.screen, HasSubstr("reading   [##############################] 100%  Esc aborts")) << said;
            for (const char *phase : {"spinning  [", "checking", "writing   ["})
                EXPECT_THAT(r.screen, HasSubstr(phase)) << said;
        }
        else
        {
            // stopped before the parse, which is the phase's second half
            EXPECT_THAT(r.screen, HasSubstr("reading   [###############...............]  50%")) << said;
            // The abort names the phase it stopped in and confirms that nothing was written.
            EXPECT_THAT(r.screen, HasSubstr("minihost: aborted while reading; nothing written"));
        }
        // After an abort only big.obj remains. After a full run, out.obj is there too.
        std::vector<std::string> left{"big.obj"};
        if (c.code == 0)
            left.push_back("out.obj");
        EXPECT_EQ(dir.files(), left) << said;
    }
}

// A unit square split along 1-3, its halves in two groups, with a texture
// seam on the shared edge; CRLF line ends, trailing blanks, no final line
// end. Spun to 2-4 (both triangles right of x = 0: the front arrangement),
// each new corner on the seam keeps its own face's texture coordinate.
//
//   4-----3          4-----3
//   |   / |          | \   |
//   | /   |    ->    |   \ |
//   1-----2          1-----2
TEST(usage, written_file_keeps_line_ends_and_takes_the_own_face_on_a_seam)
{
    // A comment, a blank line, four points and six texture coordinates, every line ending in CRLF.
    const std::string head = "# a square\r\n\r\nv 1 0 0\r\nv 2 0 0\r\nv 2 1 0\r\nv 1 1 0\r\n"
                             "vt 0 0\r\nvt 1 0\r\nvt 1 1\r\nvt 0.1 0.1\r\nvt 1.1 1.1\r\nvt 0.1 1.1\r\n";
    // Trailing blanks after the first face, a lone CR after "g upper", and no line end after the
    // last face.
    const std::string input = head + "g lower\r\nf 1/1 2/2 3/3  \r\ng upper\rf 1/4 3/5 4/6";
    // Line ends come out exactly as read, but the rewritten face has no trailing blanks. On the
    // seam, lower keeps 1/1 and takes 4/6 from upper's corner 4, while upper keeps 3/5 and takes
    // 2/2 from lower's corner 2.
    const std::string expected = head + "g lower\r\nf 4/6 1/1 2/2\r\ng upper\rf 2/2 3/5 4/6";

    tool_support::scratch dir;
    std::string in = dir.write("square.obj", input);
    tool_support::run r = tool_support::minihost({in, "-o", dir.path("out.obj")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(dir.path("out.obj")), expected);
    // The report counts the seam corners that took another face's coordinate; this square has two.
    EXPECT_THAT(r.out, HasSubstr("seams      2 new corners"));
}

// -o may name the input itself: it is replaced whole, never half written.
TEST(usage, output_may_replace_the_input)
{
    // A copy of strip.obj, so the example itself is never overwritten.
    tool_support::scratch dir;
    std::string in = dir.write("strip.obj", read_file(example("strip.obj")));
    tool_support::run r = tool_support::minihost({in, "-o", in});
    ASSERT_EQ(r.code, 0) << r.err;
    // The spun face appears in place of the input's contents.
    EXPECT_THAT(read_file(in), HasSubstr("f 7 1 2\n"));
    // No temporary file is left beside it, and no second file was created.
    EXPECT_EQ(dir.files(), std::vector<std::string>{"strip.obj"});
}

} // namespace
