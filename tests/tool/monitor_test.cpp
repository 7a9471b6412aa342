// Signals, which a subprocess test cannot time against a run this short:
// each asks to stop at the next step and is kept for main to end by.
#include <gtest/gtest.h>

#include <csignal>

#include "tool/formats/obj/obj_read.h"
#include "tool/report/reasons.h"
#include "tool/terminal/terminal.h"
#include "tool_support.h"

namespace
{

TEST(monitor, a_stopping_signal_answers_abort_and_is_kept_after_the_handlers_are_given_back)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
    {
        struct sigaction before
        {
        };
        sigaction(signal, nullptr, &before);
        {
            tool::terminal term;
            term.begin("spinning", 1026);
            EXPECT_FALSE(term.reach(1, 1026));
            std::raise(signal);
            EXPECT_TRUE(term.reach(2, 1026)) << signal;
            EXPECT_TRUE(term.end()) << signal;
            EXPECT_FALSE(term.escape_pressed());
        }
        EXPECT_EQ(tool::terminal::stop_signal(), signal);
        struct sigaction after
        {
        };
        sigaction(signal, nullptr, &after);
        EXPECT_EQ(after.sa_handler, before.sa_handler) << signal;
    }
    // a new run starts unasked
    tool::terminal term;
    EXPECT_FALSE(term.stop_asked());
    EXPECT_EQ(tool::terminal::stop_signal(), 0);
}

// The parse of a large file is most of the reading phase's time, the
// reasons all of the checking phase's: each moves the bar as it goes and
// stops where the user asks, not at its end.
TEST(monitor, the_parse_and_the_reasons_move_the_bar_and_stop_where_asked)
{
    const std::string text = tool_support::grid_obj(200, 200);
    tool_support::counting_progress watched;
    tool::parse_obj(text, "grid.obj", "", &watched);
    EXPECT_EQ(watched.done, text.size());
    EXPECT_GT(watched.steps, 4);

    tool_support::counting_progress stopping(2);
    try
    {
        tool::parse_obj(text, "grid.obj", "", &stopping);
        ADD_FAILURE() << "the parse ran to its end";
    }
    catch (const tool::run_stopped &stopped)
    {
        EXPECT_STREQ(stopped.phase, "reading");
        EXPECT_EQ(stopping.steps, 2);
    }

    // the mesh as read, no edit: every triangle left unpaired
    tool::mesh_file file = tool::parse_obj(text, "grid.obj");
    tool_support::counting_progress checked;
    tool::find_reasons(file, file.model, tool::edit_trace{}, {}, &checked);
    EXPECT_EQ(checked.done, tool::reason_steps);
    tool_support::counting_progress checking(3);
    try
    {
        tool::find_reasons(file, file.model, tool::edit_trace{}, {}, &checking);
        ADD_FAILURE() << "the reasons ran to their end";
    }
    catch (const tool::run_stopped &stopped)
    {
        EXPECT_STREQ(stopped.phase, "checking");
        EXPECT_EQ(checking.steps, 3);
    }
}

} // namespace
