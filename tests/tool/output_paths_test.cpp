// Where the tool's outputs land when the paths are what users have: links,
// hard links, FIFOs, stdout, a pipe closed early, a folder that cannot be
// written, two outputs on one file, names that are not UTF-8.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tool/utf8.h"
#include "tool_support.h"

namespace
{

using testing::HasSubstr;
using testing::Not;
using tool_support::example;
using tool_support::read_file;
namespace fs = std::filesystem;

// the strip spun, as a plain run writes it
std::string spun_strip()
{
    tool_support::scratch dir;
    tool_support::run r = tool_support::minihost({example("strip.obj"), "-o", dir.path("out.obj")});
    EXPECT_EQ(r.code, 0) << r.err;
    return read_file(dir.path("out.obj"));
}

bool no_temporaries(const tool_support::scratch &dir)
{
    for (const std::string &name : dir.files())
        if (name.find(".tmp-") != std::string::npos)
            return false;
    return true;
}

TEST(output_paths, a_link_is_kept_and_its_file_replaced_with_its_mode)
{
    const std::string spun = spun_strip();
    tool_support::scratch dir;
    std::string file = dir.write("real.obj", read_file(example("strip.obj")));
    ::chmod(file.c_str(), 0600);
    fs::create_symlink("real.obj", dir.path("link.obj"));

    // an edit in place through the link
    tool_support::run r = tool_support::minihost({dir.path("link.obj"), "-o", dir.path("link.obj")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir.path("link.obj")));
    EXPECT_EQ(read_file(file), spun);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"link.obj", "real.obj"}));
}

TEST(output_paths, a_hard_link_is_split_off_and_the_user_told)
{
    tool_support::scratch dir;
    std::string old = read_file(example("strip.obj"));
    std::string out = dir.write("out.obj", old);
    fs::create_hard_link(out, dir.path("snapshot.obj"));
    tool_support::run r = tool_support::minihost({example("strip.obj"), "-o", out});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(out), spun_strip());
    EXPECT_EQ(read_file(dir.path("snapshot.obj")), old);
    EXPECT_THAT(r.err, HasSubstr("note: " + out + " had 1 other hard link"));
}

// Streams get the same bytes a file does, after every file is in place; the
// summary leaves stdout to a mesh written there.
TEST(output_paths, streams_get_what_a_file_gets)
{
    const std::string spun = spun_strip();
    tool_support::scratch dir;

    std::string fifo = dir.path("mesh.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string from_fifo;
    bool picture_first = false;
    std::thread reader(
        [&]
        {
            from_fifo = read_file(fifo);
            picture_first = fs::exists(dir.path("out.svg"));
        });
    tool_support::run r = tool_support::minihost({example("strip.obj"), "-o", fifo, "--svg", dir.path("out.svg")});
    reader.join();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(from_fifo, spun);
    EXPECT_TRUE(picture_first);

    r = tool_support::minihost({example("strip.obj"), "-o", "-"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, spun);
    EXPECT_THAT(r.err, HasSubstr("written    -\n"));

    r = tool_support::minihost({example("strip.obj"), "-o", "/dev/null"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("written    /dev/null\n"));

    r = tool_support::minihost({example("strip.obj"), "-o", "-", "--json"});
    EXPECT_EQ(r.code, 2);
    EXPECT_THAT(r.err, HasSubstr("--json prints on stdout, which an output takes"));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"mesh.fifo", "out.svg"}));
}

// `| head -c1`: the tool ends by itself with exit 5, leaves no temporary, and
// what it wrote to files before the pipe closed stays whole.
TEST(output_paths, a_pipe_closed_early_ends_the_tool_cleanly)
{
    tool_support::scratch dir;
    std::string in = dir.write("big.obj", tool_support::grid_obj(60, 60));

    tool_support::run r = tool_support::minihost({in, "-o", "-", "--svg", dir.path("out.svg")}, {.stdout_taken = 1});
    EXPECT_EQ(r.code, 5) << r.err;
    EXPECT_EQ(r.out, "v");
    EXPECT_THAT(r.err, HasSubstr("written    nothing: -: its reader closed it before the end; in place: " +
                                 dir.path("out.svg")));
    EXPECT_TRUE(no_temporaries(dir));

    // the call log is long enough to fill the pipe: the summary is cut, the mesh whole
    std::string out = dir.path("out.obj");
    r = tool_support::minihost({in, "-o", out, "--log"}, {.stdout_taken = 1});
    EXPECT_EQ(r.code, 5) << r.err;
    tool_support::run whole = tool_support::minihost({in, "-o", dir.path("whole.obj")});
    EXPECT_EQ(read_file(out), read_file(dir.path("whole.obj")));
    EXPECT_TRUE(no_temporaries(dir));
}

// A folder the user may not write to stops the run before it starts. Root
// may write anywhere: the tool then runs as nobody.
TEST(output_paths, a_folder_that_cannot_be_written_stops_the_run)
{
    tool_support::scratch dir;
    ::chmod(dir.path("").c_str(), 0777);
    std::string in = dir.write("in.obj", read_file(example("strip.obj")));
    fs::create_directory(dir.path("locked"));
    std::string kept = dir.write("locked/out.obj", "old");
    ::chmod(kept.c_str(), 0666);
    ::chmod(dir.path("locked").c_str(), 0555);
    tool_support::launch how;
    std::vector<std::string> plugin;
    tool_support::scratch bin;
    if (::geteuid() == 0)
    {
        // nobody may not reach the build tree (a clone in a private folder):
        // the tool and the plug-in go where it may
        how.user = 65534;
        ::chmod(bin.path("").c_str(), 0755);
        how.program = bin.path("minihost");
        fs::copy_file(TOOL_PATH, how.program);
        fs::copy_file(PLUGIN_PATH, bin.path("pluginServer.p"));
        plugin = {"--plugin", bin.path("pluginServer.p")};
    }

    for (const auto &[out, picture] : {std::pair{kept, dir.path("out.svg")}, std::pair{dir.path("out.obj"), kept}})
    {
        std::vector<std::string> args{in, "-o", out, "--svg", picture};
        args.insert(args.end(), plugin.begin(), plugin.end());
        tool_support::run r = tool_support::minihost(args, how);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_THAT(r.err, HasSubstr(kept + ": cannot write: Permission denied"));
        EXPECT_EQ(read_file(kept), "old");
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"in.obj", "locked"}));
    }
    ::chmod(dir.path("locked").c_str(), 0755);
    EXPECT_EQ(fs::directory_iterator(dir.path("locked"))->path(), kept);
}

// Refused before anything runs: the first output's temporary goes too.
TEST(output_paths, outputs_on_one_file_or_on_an_input_are_refused)
{
    struct refusal
    {
        std::vector<std::string> args; // after the input; "DIR/" is the scratch folder
        const char *says;
    };
    const refusal cases[] = {
        {{"-o", "DIR/out.obj", "--svg", "DIR/out.obj"}, "--svg DIR/out.obj and -o DIR/out.obj are the same file"},
        {{"-o", "-", "--svg", "/dev/stdout"}, "are the same file"},
        {{"-o", "DIR/out.obj", "--svg", "DIR/link.obj"}, "--svg DIR/link.obj is the input DIR/in.obj"},
        {{"--svg", "DIR/out.svg", "--html", "DIR/out.svg"},
         "--html DIR/out.svg and --svg DIR/out.svg are the same file"},
        {{"--html", "DIR/in.obj"}, "--html DIR/in.obj is the input DIR/in.obj"},
        {{"-o", "DIR/in.mtl"}, "-o DIR/in.mtl is the material file DIR/in.mtl, which this run reads"},
        {{"-o", "DIR/out.obj", "--svg", "DIR/missing/out.svg"}, "DIR/missing/out.svg: cannot write: No such file"},
        {{"-o", "DIR/"}, "-o DIR/: cannot write: names a folder, not a file"},
    };
    for (const refusal &c : cases)
    {
        tool_support::scratch dir;
        std::string in = dir.write("in.obj", "mtllib in.mtl\n" + read_file(example("strip.obj")));
        dir.write("in.mtl", "newmtl red\n");
        fs::create_symlink("in.obj", dir.path("link.obj"));
        std::vector<std::string> args{in};
        for (const std::string &arg : c.args)
            args.push_back(dir.placed(arg));
        tool_support::run r = tool_support::minihost(args);
        std::string said = testing::PrintToString(c.args);
        EXPECT_EQ(r.code, 2) << said << "\n" << r.err;
        EXPECT_THAT(r.err, HasSubstr(dir.placed(c.says))) << said;
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"in.mtl", "in.obj", "link.obj"})) << said;
        EXPECT_EQ(r.out, "") << said;
    }
}

// Out of memory is a code of its own, and leaves nothing behind: here a
// file far larger than the memory the tool may take (sparse, so it costs no
// disk). A sanitizer's allocator reports instead of throwing: plain trees only.
TEST(output_paths, out_of_memory_exits_4_and_writes_nothing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator does not throw";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's allocator does not throw";
#endif
#endif
    tool_support::scratch dir;
    std::string huge = dir.path("huge.obj");
    fs::resize_file(dir.write("huge.obj", ""), uintmax_t(4) << 30);
    tool_support::run r = tool_support::minihost({huge, "-o", dir.path("out.obj")}, {.memory = size_t(1) << 30});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_THAT(r.err, HasSubstr("minihost: out of memory; nothing written"));
    EXPECT_EQ(dir.files(), std::vector<std::string>{"huge.obj"});
}

// A write that fails (here past the file size limit) leaves nothing
// written and no temporary, and the summary names it. The mesh is written
// beside the reasons, its picture after them: when both fail, the picture's
// failure is the one named, as when the mesh was written last.
TEST(output_paths, a_failed_write_writes_nothing_and_is_named)
{
    tool_support::scratch dir;
    std::string in = dir.write("in.obj", tool_support::grid_obj(100, 100)); // 435 kB, its picture 220 kB
    std::string out = dir.path("out.obj"), svg = dir.path("out.svg");
    struct limit_case
    {
        size_t bytes;
        std::string named;
    };
    for (const limit_case &c : {limit_case{300000, out}, limit_case{100000, svg}})
    {
        tool_support::run r = tool_support::minihost({in, "-o", out, "--svg", svg}, {.file_size = c.bytes});
        EXPECT_EQ(r.code, 2) << c.bytes << "\n" << r.err;
        EXPECT_THAT(r.out, HasSubstr("nothing: " + c.named + ": cannot write: File too large; nothing written"))
            << c.bytes;
        EXPECT_EQ(dir.files(), std::vector<std::string>{"in.obj"}) << c.bytes;
    }
}

// File, group and material names that are not UTF-8 (or are markup) leave
// the picture valid: a real renderer draws it.
TEST(output_paths, names_that_are_not_utf8_leave_the_picture_valid)
{
    tool_support::scratch dir;
    std::string in = dir.write("caf\xE9 <&> \x01.obj",
                               "mtllib m.mtl\ng gr\xFFoup\nusemtl r\xE9\x64\n" + read_file(example("strip.obj")));
    dir.write("m.mtl", "newmtl r\xE9\x64\nKd 1 0 0\n");
    std::string svg = dir.path("out.svg");
    tool_support::run r = tool_support::minihost({in, "--svg", svg});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string picture = read_file(svg);
    EXPECT_EQ(tool::valid_utf8(picture), picture);
    EXPECT_THAT(picture, HasSubstr("caf\xEF\xBF\xBD &lt;&amp;&gt; \xEF\xBF\xBD.obj"));
    EXPECT_EQ(std::system(("rsvg-convert '" + svg + "' -o '" + dir.path("out.png") + "'").c_str()), 0)
        << "rsvg-convert (package librsvg2-bin) could not read the picture";
}

} // namespace
