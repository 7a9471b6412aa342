// Signals, which a subprocess test cannot time against a run this short:
// each asks to stop at the next step and is kept for main to end by.
#include <gtest/gtest.h>

#include <csignal>

#include "tool/terminal.h"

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

} // namespace
