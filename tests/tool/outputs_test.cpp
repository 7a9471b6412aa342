// The output set on its own: what lands where, through links, hard links,
// streams and failures, with nothing of a run around it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include "tool/outputs/outputs.h"
#include "tool_support.h"

namespace
{

using testing::HasSubstr;
using tool_support::read_file;
namespace fs = std::filesystem;

struct stat stat_of(const std::string &path)
{
    struct stat info
    {
    };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Writes "new mesh" to -o `mesh` (and "new picture" to --svg `picture`)
// through one set and commits it.
tool::outputs_report write_set(const std::string &mesh, const std::string &picture = "")
{
    tool::quiet_progress progress;
    tool::output_set set(progress);
    tool::output &m = set.add(mesh, "-o", true);
    if (!picture.empty())
        set.add(picture, "--svg").write("new picture");
    m.write("new mesh");
    return set.commit();
}

// -o through a symbolic link replaces the file it leads to, in that file's
// folder; the link stays a link.
TEST(outputs, a_link_is_followed_and_stays)
{
    struct link_case
    {
        const char *what;
        std::function<std::string(const tool_support::scratch &)> make; // the path given to -o
        const char *file;                                               // where the mesh must land
    };
    const link_case cases[] = {
        {"plain file", [](const tool_support::scratch &d) { return d.write("out.obj", "old"); }, "out.obj"},
        {"link",
         [](const tool_support::scratch &d)
         {
             d.write("out.obj", "old");
             fs::create_symlink("out.obj", d.path("link.obj"));
             return d.path("link.obj");
         },
         "out.obj"},
        {"link to a link in another folder",
         [](const tool_support::scratch &d)
         {
             fs::create_directory(d.path("sub"));
             d.write("sub/out.obj", "old");
             fs::create_symlink("sub/hop.obj", d.path("link.obj"));
             fs::create_symlink(d.path("sub/out.obj"), d.path("sub/hop.obj"));
             return d.path("link.obj");
         },
         "sub/out.obj"},
        {"dangling link",
         [](const tool_support::scratch &d)
         {
             fs::create_symlink("made.obj", d.path("link.obj"));
             return d.path("link.obj");
         },
         "made.obj"},
    };
    for (const link_case &c : cases)
    {
        tool_support::scratch dir;
        std::string named = c.make(dir);
        tool::outputs_report r = write_set(named);
        EXPECT_EQ(r.failure, "") << c.what;
        EXPECT_EQ(r.written, std::vector<std::string>{named}) << c.what;
        EXPECT_EQ(read_file(dir.path(c.file)), "new mesh") << c.what;
        EXPECT_EQ(S_ISLNK(stat_of(named).st_mode), named != dir.path(c.file)) << c.what;
        for (const auto &entry : fs::recursive_directory_iterator(dir.path("")))
            EXPECT_THAT(entry.path().string(), testing::Not(HasSubstr(".tmp-"))) << c.what;
    }
}

TEST(outputs, a_replaced_file_keeps_its_mode_and_owner)
{
    tool_support::scratch dir;
    std::string out = dir.write("out.obj", "old");
    ::chmod(out.c_str(), 0640);
    bool root = ::geteuid() == 0;
    if (root)
    {
        ASSERT_EQ(::chown(out.c_str(), 65534, 65534), 0);
    }
    tool::outputs_report r = write_set(out);
    ASSERT_EQ(r.failure, "");
    struct stat info = stat_of(out);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root)
    {
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_gid, 65534u);
    }

    // a new file takes the mode the user's umask gives
    mode_t mask = ::umask(027);
    write_set(dir.path("new.obj"));
    ::umask(mask);
    EXPECT_EQ(stat_of(dir.path("new.obj")).st_mode & 07777, 0640u);
}

// A file with other hard links is split off: the other names keep the old
// content, as a snapshot made of hard links must.
TEST(outputs, a_hard_link_is_split_off_and_said)
{
    tool_support::scratch dir;
    std::string out = dir.write("out.obj", "old");
    fs::create_hard_link(out, dir.path("other.obj"));
    tool::outputs_report r = write_set(out);
    ASSERT_EQ(r.failure, "");
    EXPECT_EQ(read_file(out), "new mesh");
    EXPECT_EQ(read_file(dir.path("other.obj")), "old");
    EXPECT_EQ(stat_of(out).st_nlink, 1u);
    EXPECT_THAT(r.notes, testing::ElementsAre(HasSubstr("had 1 other hard link")));
}

// Two outputs naming one file, or an output naming an input, are refused as
// they are added, before a run would start; the temporaries made go too.
TEST(outputs, the_same_file_twice_or_an_input_is_refused)
{
    struct refusal
    {
        const char *what;
        std::function<void(const tool_support::scratch &, tool::output_set &)> add; // the last call throws
        const char *says;
    };
    const refusal cases[] = {
        {"one new name twice",
         [](const tool_support::scratch &d, tool::output_set &s)
         {
             s.add(d.path("a.obj"), "-o", true);
             s.add(d.path("./a.obj"), "--svg");
         },
         "are the same file"},
        {"a link to the other",
         [](const tool_support::scratch &d, tool::output_set &s)
         {
             fs::create_symlink("a.obj", d.path("link.svg"));
             d.write("a.obj", "old");
             s.add(d.path("a.obj"), "-o", true);
             s.add(d.path("link.svg"), "--svg");
         },
         "are the same file"},
        {"a hard link of the other",
         [](const tool_support::scratch &d, tool::output_set &s)
         {
             fs::create_hard_link(d.write("a.obj", "old"), d.path("b.svg"));
             s.add(d.path("a.obj"), "-o", true);
             s.add(d.path("b.svg"), "--svg");
         },
         "are the same file"},
        {"the picture on the input",
         [](const tool_support::scratch &d, tool::output_set &s)
         {
             s.add_input(d.write("in.obj", "v"), "the input", true);
             s.add(d.path("in.obj"), "--svg");
         },
         "is the input"},
        {"the mesh on the material file, through a link",
         [](const tool_support::scratch &d, tool::output_set &s)
         {
             fs::create_symlink("in.mtl", d.path("link.obj"));
             s.add(d.path("link.obj"), "-o", true);
             s.add_input(d.write("in.mtl", "newmtl red"), "the material file");
         },
         "is the material file"},
    };
    for (const refusal &c : cases)
    {
        tool_support::scratch dir;
        tool::quiet_progress progress;
        {
            tool::output_set set(progress);
            try
            {
                c.add(dir, set);
                ADD_FAILURE() << c.what << ": not refused";
            }
            catch (const tool::output_error &e)
            {
                EXPECT_THAT(e.what(), HasSubstr(c.says)) << c.what;
            }
        }
        for (const std::string &name : dir.files())
            EXPECT_THAT(name, testing::Not(HasSubstr(".tmp-"))) << c.what;
    }

    // the mesh may be its own input: an edit in place, through a link too
    tool_support::scratch dir;
    std::string in = dir.write("in.obj", "old");
    fs::create_symlink("in.obj", dir.path("link.obj"));
    tool::quiet_progress progress;
    tool::output_set set(progress);
    set.add_input(in, "the input", true);
    set.add(dir.path("link.obj"), "-o", true).write("new mesh");
    EXPECT_EQ(set.commit().failure, "");
    EXPECT_EQ(read_file(in), "new mesh");
}

// A failure anywhere before the renames leaves every file as it was and no
// temporary behind; the report says what happened.
TEST(outputs, one_output_that_fails_stops_all)
{
    tool_support::scratch dir;
    std::string mesh = dir.write("out.obj", "old");

    // a second output that cannot be made stops the set as it is added
    {
        tool::quiet_progress progress;
        tool::output_set set(progress);
        set.add(mesh, "-o", true);
        EXPECT_THROW(set.add(dir.path("no/such/folder/out.svg"), "--svg"), tool::output_error);
    }
    EXPECT_EQ(dir.files(), std::vector<std::string>{"out.obj"});

    // a write that fails (here the file size limit) renames nothing
    struct rlimit was
    {
    };
    ::getrlimit(RLIMIT_FSIZE, &was);
    auto *xfsz = std::signal(SIGXFSZ, SIG_IGN);
    tool::outputs_report r;
    {
        tool::quiet_progress progress;
        tool::output_set set(progress);
        tool::output &m = set.add(mesh, "-o", true);
        set.add(dir.path("out.svg"), "--svg").write("new picture");
        struct rlimit small = was;
        small.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &small);
        m.write(std::string(10000, 'f'));
        ::setrlimit(RLIMIT_FSIZE, &was);
        r = set.commit();
    }
    std::signal(SIGXFSZ, xfsz);
    EXPECT_EQ(r.failure, mesh + ": cannot write: File too large; nothing written");
    EXPECT_TRUE(r.written.empty());
    EXPECT_EQ(read_file(mesh), "old");
    EXPECT_EQ(dir.files(), std::vector<std::string>{"out.obj"});

    // a rename that fails after the picture's: the mesh comes last, so what
    // is in place is said and the mesh is untouched
    {
        tool::quiet_progress progress;
        tool::output_set set(progress);
        set.add(dir.path("new.obj"), "-o", true).write("new mesh");
        set.add(dir.path("out.svg"), "--svg").write("new picture");
        fs::create_directory(dir.path("new.obj"));
        fs::create_directory(dir.path("new.obj/in the way"));
        r = set.commit();
    }
    EXPECT_THAT(r.failure, HasSubstr(dir.path("new.obj") + ": cannot write: "));
    EXPECT_THAT(r.failure, HasSubstr("in place already: " + dir.path("out.svg")));
    EXPECT_EQ(read_file(dir.path("out.svg")), "new picture");
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"new.obj", "out.obj", "out.svg"}));
}

// A stream is written after every file is in place; a FIFO's reader may come
// late, and a stop while it is awaited writes nothing at all.
TEST(outputs, streams_come_after_the_files)
{
    tool_support::scratch dir;
    std::string fifo = dir.path("mesh.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string seen;
    bool picture_there = false;
    std::thread reader(
        [&]
        {
            int fd = ::open(fifo.c_str(), O_RDONLY);
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            {
                picture_there |= seen.empty() && fs::exists(dir.path("out.svg"));
                seen.append(buffer, size_t(n));
            }
            ::close(fd);
        });
    tool::outputs_report r = write_set(fifo, dir.path("out.svg"));
    reader.join();
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(seen, "new mesh");
    EXPECT_TRUE(picture_there);

    // a character device takes the bytes and nothing is made beside it
    EXPECT_EQ(write_set("/dev/null").written, std::vector<std::string>{"/dev/null"});

    // no reader, and the user stops
    struct stops_at_once : tool::phase_progress
    {
        void begin(std::string_view, uint64_t) override {}
        bool advance(uint64_t) override { return false; }
        bool reach(uint64_t, uint64_t) override { return false; }
        bool end() override { return false; }
        bool wait(int, short, int) override { return true; }
        bool stop_asked() const override { return false; }
    } stop;
    {
        tool::output_set set(stop);
        set.add(fifo, "-o", true).write("new mesh");
        set.add(dir.path("later.svg"), "--svg").write("new picture");
        r = set.commit();
    }
    EXPECT_TRUE(r.stopped);
    EXPECT_THAT(r.failure, HasSubstr("waited for a reader; nothing written"));
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"mesh.fifo", "out.svg"}));
}

} // namespace
