// The input's bytes set aside while the command runs and read again for
// the writer: they come back the same, or the run is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tool/formats/mesh_file.h"
#include "tool/input_file.h"
#include "tool_support.h"

namespace
{

using testing::HasSubstr;
using tool_support::scratch;

// The mesh written to the file and held as text, the bytes each change below is measured against.
const std::string mesh_text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 3\n";

TEST(input_bytes, come_back_as_they_were_or_the_run_is_refused)
{
    // what happens to the file between the release and the restore
    struct change
    {
        const char *name;
        std::string bytes; // written over the file; empty: left alone
        bool removed;
        const char *refusal; // empty: the bytes come back
    };
    // The moved bytes keep the original's length, so refusing them shows the check looks past the
    // size alone.
    const change changes[] = {
        {"left alone", "", false, ""},
        {"one byte changed", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 1\n", false, "changed"},
        {"same bytes moved", "v 1 0 0\nv 0 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 3\n", false, "changed"},
        {"cut short", "v 0 0 0\n", false, "changed"},
        {"removed", "", true, "could not be read again"},
    };
    for (const change &c : changes)
    {
        SCOPED_TRACE(c.name);
        scratch dir;
        std::string path = dir.write("in.obj", mesh_text);
        std::string text = mesh_text;
        tool::set_aside_bytes aside;
        // Release empties the text, yet size still answers the original's length from what was set
        // aside.
        aside.release(text, path);
        ASSERT_TRUE(aside.released());
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(aside.size(text), mesh_text.size());
        if (c.removed)
            ::unlink(path.c_str());
        else if (!c.bytes.empty())
            dir.write("in.obj", c.bytes);
        if (*c.refusal == 0)
        {
            aside.restore(text);
            EXPECT_EQ(text, mesh_text);
            continue;
        }
        // Every change but leaving the file alone must make restore throw input_error naming the
        // path and the refusal, with no text given back.
        try
        {
            aside.restore(text);
            ADD_FAILURE() << "restored from a changed file";
        }
        catch (const tool::input_error &e)
        {
            EXPECT_THAT(e.what(), HasSubstr(path + ": " + c.refusal));
            EXPECT_THAT(e.what(), HasSubstr("while the tool ran; nothing written"));
        }
    }
}

// Standard input ("-") and a fifo cannot be read a second time, so release keeps the bytes in the
// text and restore leaves them as they are.
TEST(input_bytes, from_what_cannot_be_read_again_are_kept)
{
    scratch dir;
    std::string fifo = dir.path("in.fifo");
    // The fifo is made for the owner alone to read and write; mkfifo returns 0 when it is made.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &from : {std::string("-"), fifo})
    {
        std::string text = mesh_text;
        tool::set_aside_bytes aside;
        aside.release(text, from);
        EXPECT_FALSE(aside.released()) << from;
        EXPECT_EQ(text, mesh_text) << from;
        aside.restore(text);
        EXPECT_EQ(text, mesh_text) << from;
    }
}

} // namespace
