// The screen layer on a fake terminal: a memory stream for the bytes and a
// size the test sets.
#include "frame/console.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelvaro {
namespace {

// These are the bytes the console writes when it starts drawing on its own screen and when it
// gives the user's screen back. The tests count them and split the output at them.
const std::string kEnter = "\x1b[?1049h";
const std::string kLeave = "\x1b[?1049l";

// Everything the console writes is collected in a memory stream, and the terminal reports a size
// the test can change between calls. Copying is deleted because the destructor closes the stream
// and frees its buffer.
class FakeTerminal {
public:
    FakeTerminal(int rows, int columns) : size{rows, columns}, out_(open_memstream(&buffer_, &length_)) {}
    ~FakeTerminal() {
        std::fclose(out_);
        // A buffer from open_memstream belongs to the caller once the stream is closed, so it is
        // freed only after fclose.
        std::free(buffer_);
    }
    FakeTerminal(const FakeTerminal&) = delete;
    FakeTerminal& operator=(const FakeTerminal&) = delete;

    // Declared after the terminal, the console goes first.
    Console console() {
        // The size callback reads the member on every call, so a test that changes size between
        // two lines has the change seen by the next draw.
        return Console(std::make_unique<TerminalScreen>(out_, [this] { return size; }));
    }
    std::string bytes() {
        // open_memstream updates buffer_ and length_ only on a flush or a close, so the flush must
        // come before they are read.
        std::fflush(out_);
        return std::string(buffer_, length_);
    }

    TerminalSize size;

private:
    char* buffer_ = nullptr;
    std::size_t length_ = 0;
    std::FILE* out_;
};

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // The next search starts one byte past the last match, so overlapping occurrences are counted
    // too.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The status rows of a run from the banner to its end rows.
void draw_a_run(Console& console) {
    console.clear_console();
    console.show_console_line(" Run ID             : polder", 20);
    console.show_console_line(" Time of simulation : 2020-01-01 00:00", 21);
    console.show_console_line(" ", 21);
    console.show_console_line(" End of Program", 22);
    console.show_console_line(" The run time was   0 minutes and  1 seconds", 23);
}

TEST(TerminalScreen, LargeEnoughTheRunIsDrawnOnTheAlternateScreenAndItsEndRowsStay) {
    // An unknown size of 0 x 0 is treated as large enough. Fewer than 24 rows, or fewer than 80
    // columns, make the console fall back to plain lines.
    const struct {
        const char* name;
        TerminalSize size;
        bool drawn;
    } cases[] = {
        {"80 x 24, as small as the status rows allow", {24, 80}, true},
        {"a large terminal", {50, 200}, true},
        {"a terminal that does not tell its size", {0, 0}, true},
        {"20 rows", {20, 132}, false},
        {"23 rows: row 23 would share the last line with row 22", {23, 80}, false},
        {"60 columns: the 80 blanked columns would wrap", {40, 60}, false},
    };
    const std::string end_rows = " End of Program\n The run time was   0 minutes and  1 seconds\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTerminal terminal(c.size.rows, c.size.columns);
        {
            Console console = terminal.console();
            draw_a_run(console);
            // Rows 22 and 23 are kept: after the leave bytes they are printed again as plain lines
            // on the user's screen.
            console.leave_console(22, 23);
            // What comes after the end goes on the user's screen as lines.
            console.clear_console();
            console.set_console_row(20);
            console.show_console_line(" after the end", 5);
        }
        const std::string bytes = terminal.bytes();
        if (c.drawn) {
            // Drawn output begins with the enter bytes, and each sequence appears once, although
            // clear_console is called again after the leave.
            ASSERT_EQ(bytes.rfind(kEnter, 0), 0u) << bytes;
            EXPECT_EQ(count(bytes, kEnter), 1u);
            ASSERT_EQ(count(bytes, kLeave), 1u);
            // In this file a console row r is found after a positioning sequence numbered r + 1:
            // here row 21 comes after 22.
            EXPECT_NE(bytes.find("\x1b[22;1H Time of simulation : 2020-01-01 00:00"), std::string::npos);
            EXPECT_EQ(bytes.substr(bytes.find(kLeave)), kLeave + end_rows + " after the end\n");
        } else {
            // A terminal that is too small gets no control bytes at all: each row with text is
            // written once, as a line, in the order it was shown.
            EXPECT_EQ(bytes,
                      " Run ID             : polder\n Time of simulation : 2020-01-01 00:00\n" + end_rows +
                          " after the end\n");
        }
    }
}

TEST(TerminalScreen, AfterAnErrorTheMessageStaysAndThePromptGoes) {
    FakeTerminal terminal(30, 100);
    Console console = terminal.console();
    console.show_console_line(" Time of simulation : 2020-03-01 00:00", 21);
    console.clear_console();
    console.show_console_line(" An error was found in run polder", 2);
    console.show_console_line(" The error occurred in file ./polder.inp", 3);
    console.show_console_line("ERROR file: input/svat.key does not exist", 5);
    console.show_console_line(" Press Enter to continue", 9);
    const std::string waiting = terminal.bytes();
    // While the prompt waits, the console has not left its screen, and the prompt stands on its
    // row 9.
    EXPECT_EQ(count(waiting, kLeave), 0u);
    EXPECT_NE(waiting.find("\x1b[10;1H Press Enter to continue"), std::string::npos);
    // Only rows 2 to 7 are kept: the prompt on row 9 is left behind, and the unwritten rows 4, 6
    // and 7 give no lines. set_console_row adds nothing after the leave.
    console.leave_console(2, 7);
    console.set_console_row(20);
    EXPECT_EQ(terminal.bytes().substr(waiting.size()),
              kLeave + " An error was found in run polder\n The error occurred in file ./polder.inp\n"
                       "ERROR file: input/svat.key does not exist\n");
}

TEST(TerminalScreen, FollowsAResizeBetweenRows) {
    FakeTerminal terminal(30, 100);
    Console console = terminal.console();
    console.show_console_line(" Run ID             : polder", 20);
    // A shrink below the needed rows makes the next line leave the drawn screen. Only that line is
    // printed plainly; row 20, drawn before the shrink, is not repeated.
    terminal.size.rows = 20;
    console.show_console_line(" Time of simulation : 2020-01-01 00:00", 21);
    console.set_console_row(20);
    const std::string shrunk = terminal.bytes();
    EXPECT_EQ(shrunk.substr(shrunk.find(kLeave)), kLeave + " Time of simulation : 2020-01-01 00:00\n");

    // Grown again: the alternate screen anew, with every row as it stands.
    terminal.size.rows = 40;
    // The next line after growing again re-enters and redraws every stored row: row 20 from before
    // the shrink comes back, and row 21 shows only its newest text.
    console.show_console_line(" Time of simulation : 2020-01-02 00:00", 21);
    const std::string grown = terminal.bytes().substr(shrunk.size());
    ASSERT_EQ(grown.rfind(kEnter, 0), 0u) << grown;
    EXPECT_NE(grown.find("\x1b[21;1H Run ID             : polder"), std::string::npos);
    EXPECT_NE(grown.find("\x1b[22;1H Time of simulation : 2020-01-02 00:00"), std::string::npos);
    EXPECT_EQ(grown.find("2020-01-01"), std::string::npos);
}

TEST(TerminalScreen, NothingDrawnNothingToLeave) {
    FakeTerminal terminal(30, 100);
    {
        Console console = terminal.console();
        // Leaving when nothing was ever drawn writes nothing, on the first call and on a repeat.
        console.leave_console(0, kConsoleRows - 1);
        console.leave_console(0, kConsoleRows - 1);
    }
    EXPECT_EQ(terminal.bytes(), "");
}

TEST(TerminalScreen, ARunThatNeverReachesItsEndStillGivesTheScreenBack) {
    FakeTerminal terminal(30, 100);
    {
        Console console = terminal.console();
        console.show_console_line(" Time of simulation : 2020-01-01 00:00", 21);
    }
    const std::string bytes = terminal.bytes();
    EXPECT_EQ(count(bytes, kEnter), 1u);
    // Destroying a console that is still drawing must end the output with the leave bytes, so the
    // user's screen comes back even without a leave_console call.
    EXPECT_EQ(bytes.substr(bytes.size() - kLeave.size()), kLeave);
}

}  // namespace
}  // namespace kelvaro
