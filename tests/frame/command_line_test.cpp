/*
 * Tests the command-line handling: parse_command_line takes the first program argument, strips
 * trailing blanks, quotes, a directory part and an optional ".inp" extension, stores the directory
 * in the frame's run files and returns what is left as the run identifier, or stops with a reason
 * and its screen lines. Accepted and refused arguments are tables driven through one loop each.
 * Every case gets a fresh TestFrame, since a frame keeps the first identifier it accepts. Further
 * tests cover the usage text of each variant and the small argument helpers.
 */
#include "frame/command_line.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

// Drops the row of each screen write and keeps the text in order, so a whole message block can be
// compared as one list.
std::vector<std::string> screen_texts(const MemoryScreen& screen) {
    std::vector<std::string> texts;
    for (const auto& [row, text] : screen.written) texts.push_back(text);
    return texts;
}

// The screen is expected to carry the usage lines without trailing blanks, so the expected list is
// trimmed the same way before comparing.
std::vector<std::string> trimmed(std::vector<std::string> lines) {
    for (auto& l : lines) l = std::string(trim_right(l));
    return lines;
}

// A marker, not a path: a case naming it expects the process's current directory, looked up inside
// the loop.
constexpr const char* kCwd = "<cwd>";

struct Accepted {
    const char* argument;
    const char* run_id;
    const char* run_directory;
};

TEST(ParseCommandLine, AcceptsIdentifiersWithDirectoryQuotesAndExtension) {
    // Traced rules: "run1.inp" loses its extension and "run_A9   " its trailing blanks; either
    // separator splits off the directory; the quotes around "my dir\run1" go, so a blank inside
    // the directory is kept; a blank after the separator is dropped; a lone leading separator
    // leaves an empty directory, not the current one.
    const Accepted cases[] = {
        {"run1", "run1", kCwd},
        {"run1.inp", "run1", kCwd},
        {"run_A9   ", "run_A9", kCwd},
        {R"(C:\data\run1.inp)", "run1", R"(C:\data)"},
        {"DIR/run1", "run1", "DIR"},
        {"/abs/dir/run1", "run1", "/abs/dir"},
        {R"("my dir\run1")", "run1", "my dir"},
        {R"(dir\ run1)", "run1", "dir"},
        {R"(\run1)", "run1", ""},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.argument);
        TestFrame t;
        EXPECT_EQ(parse_command_line(t.frame(), {"kelvaro", c.argument}), c.run_id);
        const std::string expected_dir =
            std::string(c.run_directory) == kCwd ? std::filesystem::current_path().string() : c.run_directory;
        EXPECT_EQ(t.frame().state.files.run_directory, expected_dir);
        // An accepted argument writes nothing to the screen.
        EXPECT_TRUE(t.screen().written.empty());
    }
}

struct Refused {
    const char* argument;  // nullptr: no argument at all
    const char* stop_text;
};

TEST(ParseCommandLine, RefusesMalformedIdentifiersWithTheirOwnLines) {
    // Each refusal brings its own screen block: one line for a bad extension, two for a bad
    // character. Every other stop shows the usage text of variant 1, which is what a call without
    // a variant uses.
    const std::vector<std::string> extension = {" Extension of input file should be .inp"};
    const std::vector<std::string> character = {" Invalid character in run name",
                                                " Only alphanumeric characters and underscore allowed"};
    const std::vector<std::string> usage = trimmed(usage_text(1));
    // "run1.INP" fails on case. A second dot, as in "run.1", counts as a wrong extension. A
    // leading blank, a dash or a blank inside a quoted name is a bad character. An empty,
    // quoted-empty or separator-only argument leaves no identifier.
    const Refused cases[] = {
        {nullptr, "Please specify a RunID"},
        {"", "Please specify a RunID"},
        {R"(\)", "Please specify a RunID"},
        {"/", "Please specify a RunID"},
        {R"("")", "Please specify a RunID"},
        {".inp", "Please specify a RunID"},
        {"run1.INP", "Invalid extension"},
        {"run.1.inp", "Invalid extension"},
        {"run.1", "Invalid extension"},
        {"run-1", "Invalid character in run name"},
        {R"("my dir\run 1")", "Invalid character in run name"},
        {" run1", "Invalid character in run name"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.argument ? c.argument : "(none)");
        TestFrame t;
        ProgramArguments args = {"kelvaro"};
        if (c.argument) args.push_back(c.argument);
        EXPECT_EQ(t.expect_stop([&] { parse_command_line(t.frame(), args); }), c.stop_text);
        const std::string stop = c.stop_text;
        const auto& lines = stop == "Invalid extension" ? extension
                            : stop == "Invalid character in run name" ? character
                                                                       : usage;
        EXPECT_EQ(screen_texts(t.screen()), lines);
        // A refusal happens before the run directory is used, so the test's directory must stay
        // empty even after a stop.
        EXPECT_TRUE(std::filesystem::is_empty(t.dir())) << "nothing may be written before the run exists";
    }
}

TEST(ParseCommandLine, UsageTextNamesTheProgramOfTheVariant) {
    EXPECT_EQ(usage_text(1)[2], "* vardonitemodel RunId");
    EXPECT_EQ(usage_text(2)[2], "* vardonite RunId");
    TestFrame t;
    // Variant 2 is passed explicitly, and row 2 of the stop's screen then carries that variant's
    // program line.
    t.expect_stop([&] { parse_command_line(t.frame(), {"kelvaro"}, 2); });
    EXPECT_EQ(t.screen().written.at(2).second, "* vardonite RunId");
}

TEST(ParseCommandLine, LaterCallsKeepTheFirstIdentifier) {
    TestFrame t;
    ASSERT_EQ(parse_command_line(t.frame(), {"kelvaro", "first"}), "first");
    // Once an identifier is accepted, the frame keeps it: a different argument, or none at all,
    // still returns "first".
    EXPECT_EQ(parse_command_line(t.frame(), {"kelvaro", "second"}), "first");
    EXPECT_EQ(parse_command_line(t.frame(), {}), "first");
}

TEST(ProgramArguments, AreTakenAsDelivered) {
    const ProgramArguments args = {"/usr/bin/kelvaro", "run1  "};
    // The first argument comes back without its trailing blanks, and as an empty string when only
    // argument 0 is given.
    EXPECT_EQ(get_first_argument(args), "run1");
    EXPECT_EQ(get_first_argument({"kelvaro"}), "");
    EXPECT_EQ(get_program_argument_0(args, 8), "/usr/bin");
    TestFrame t;
    EXPECT_EQ(get_current_directory(), std::filesystem::current_path().string());
}

}  // namespace
}  // namespace kelvaro
