/*
 * Tests splitting a command line into words and running it as a child process without a shell,
 * both directly and on the console.
 */
#include "frame/child_process.hpp"

#include <gtest/gtest.h>

#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;
using Words = std::vector<std::string>;

// Runs of blanks and tabs separate words; double quotes group text, an empty pair gives an empty
// word, and a quoted part joins the letters next to it.
TEST(SplitCommandLine, QuotesGroupWords) {
    const struct {
        const char* command;
        Words words;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  prog\t a   b  ", {"prog", "a", "b"}},
        {R"(prog "a b" c)", {"prog", "a b", "c"}},
        {R"("my prog" x)", {"my prog", "x"}},
        {R"(prog "" x)", {"prog", "", "x"}},
        {R"(prog a"b c"d)", {"prog", "ab cd"}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(split_command_line(c.command), c.words);
    }
}

// The first argument asks to wait, and only then is the exit code returned; not waiting, a program
// that cannot start and an empty command give 0, and a child killed by signal 9 gives 128 + 9.
TEST(RunCommand, ReturnsTheExitCodeOnlyWhenWaiting) {
    TestFrame t;
    EXPECT_EQ(run_command(true, false, R"(sh -c "exit 7")"), 7);
    EXPECT_EQ(run_command(true, true, "true   "), 0);
    EXPECT_EQ(run_command(false, false, "false"), 0);
    EXPECT_EQ(run_command(true, false, "no-such-program-kelvaro-test"), 0);
    EXPECT_EQ(run_command(true, false, ""), 0);
    EXPECT_EQ(run_command(true, false, R"(sh -c "kill -9 $$")"), 128 + 9);
}

TEST(RunCommand, PassesQuotedArgumentsWithoutAShell) {
    TestFrame t;
    // A shell would expand $HOME and split at the blank; the child must see both verbatim.
    t.write_file("args.sh", "printf '%s|' \"$@\" > out.txt\n");
    ASSERT_EQ(run_command(true, false, R"(sh args.sh "a b" $HOME)"), 0);
    EXPECT_EQ(t.read_file("out.txt"), "a b|$HOME|");
}

// The console variant prepares the screen once, puts the cursor on row 22 and returns the child's
// exit code.
TEST(RunCommandOnConsole, PutsTheCursorOnTheProcessRowAndWaits) {
    TestFrame t;
    EXPECT_EQ(run_command_on_console(t.frame(), R"(sh -c "exit 3")"), 3);
    EXPECT_EQ(t.screen().cursor_row, 22);
    EXPECT_EQ(t.screen().prepare_count, 1);
}

}  // namespace
}  // namespace kelvaro
