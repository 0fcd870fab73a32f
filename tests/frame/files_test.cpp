/*
 * Tests the Frame's file units and the path and text helpers. Unit numbers are handed out from 20
 * upward, and a closed number is reused. The tests also cover the OLD, UNKNOWN and APPEND open
 * modes, backslashes in names, and creating the directory of an output file. Each test builds its
 * own TestFrame. A test that expects a stop first loads a control file holding 'PauseError No',
 * then reads the frame's error message lines.
 */
#include <gtest/gtest.h>

#include "frame/files.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

TEST(FileUnits, LowestFreeNumberFrom20) {
    TestFrame t;
    kelvaro::Frame& frame = t.frame();
    int a = open_file(frame, "a.txt");
    int b = open_file(frame, "b.txt");
    EXPECT_EQ(a, 20);
    EXPECT_EQ(b, 21);
    EXPECT_EQ(frame.files.name_of(21), "b.txt");
    // Closing unit 20 makes it the lowest free number again, so c.txt gets 20. Unit 21 stays with
    // b.txt, and the next free number is then 22.
    close_unit(frame, a);
    EXPECT_EQ(open_file(frame, "c.txt"), 20);
    EXPECT_EQ(frame.files.free_unit_number(), 22);
}

// With upper-case OLD a missing file stops with a 'does not exist' line. Lower-case old is
// expected to skip that check, so the failure comes from the open itself and is reported as an
// open error plus an iostat line.
TEST(FileUnits, OldOnAMissingFileIs1001ButLowerCaseOldFailsInTheOpen) {
    {
        TestFrame t;
        t.use_control_file("PauseError No\n");
        t.expect_stop([&] { open_file(t.frame(), "missing.txt", "OLD"); });
        EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR file: missing.txt does not exist");
    }
    {
        TestFrame t;
        t.use_control_file("PauseError No\n");
        t.expect_stop([&] { open_file(t.frame(), "missing.txt", "old"); });
        EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while opening file: missing.txt");
        EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR iostat:    2");
    }
}

// The file is written as dir/x.txt, yet opening or testing it with a backslash finds it. The unit
// still records the name exactly as given, backslash included.
TEST(FileUnits, BackslashNamesReachTheFileSystemAsSlashes) {
    TestFrame t;
    t.write_file("dir/x.txt", "hello\n");
    int unit = open_file(t.frame(), "dir\\x.txt", "OLD");
    EXPECT_EQ(t.frame().files.name_of(unit), "dir\\x.txt");
    EXPECT_TRUE(file_exists(t.frame(), "dir\\x.txt", false));
}

// recreate_file empties an existing file even when nothing is written to it. A plain open_file,
// which the test name treats as UNKNOWN, writes from the start, so the old lines of b.txt are gone
// rather than kept after the new one.
TEST(FileUnits, RecreateEmptiesAndUnknownRewritesFromTheStart) {
    TestFrame t;
    t.write_file("a.txt", "old content\nmore\n");
    int unit = recreate_file(t.frame(), "a.txt");
    close_unit(t.frame(), unit, true);
    EXPECT_EQ(t.read_file("a.txt"), "");
    t.write_file("b.txt", "line one\nline two\n");
    unit = open_file(t.frame(), "b.txt");
    write_line(t.frame(), unit, "new");
    close_unit(t.frame(), unit, true);
    EXPECT_EQ(t.read_file("b.txt"), "new\n");
}

// APPEND position with UNKNOWN status adds after the existing line instead of replacing it.
TEST(FileUnits, AppendKeepsWhatIsThere) {
    TestFrame t;
    t.write_file("a.txt", "one\n");
    int unit = open_file(t.frame(), "a.txt", "UNKNOWN", "FORMATTED", "APPEND");
    write_line(t.frame(), unit, "two");
    close_unit(t.frame(), unit, true);
    EXPECT_EQ(t.read_file("a.txt"), "one\ntwo\n");
}

// With the create flag set, both separators in out\maps/x.asc are honoured and the chain out/maps
// is made. Without the flag, a bare name and a name in the root pass, while a missing directory
// stops the run.
TEST(FileDirectories, CreatedInProcessOrRefused) {
    TestFrame t;
    t.use_control_file("PauseError No\n");
    ensure_file_directory(t.frame(), "out\\maps/x.asc", {}, true);
    EXPECT_TRUE(t.exists("out/maps"));
    ensure_file_directory(t.frame(), "x.asc", {}, false);
    ensure_file_directory(t.frame(), "/x.asc", {}, false);
    t.expect_stop([&] { ensure_file_directory(t.frame(), "none/x.asc", {}, false); });
    EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR Directory of file: none/x.asc does not exist");
}

// A regular file named plain blocks creating plain/sub. The stop then carries the
// creating-directory message, not the does-not-exist one.
TEST(FileDirectories, ACreateFailureIs3005) {
    TestFrame t;
    t.use_control_file("PauseError No\n");
    t.write_file("plain", "a file where a directory should be\n");
    t.expect_stop([&] { ensure_file_directory(t.frame(), "plain/sub/x.asc", {}, true); });
    EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while creating directory of file: plain/sub/x.asc");
}

// trim_number_text drops trailing zeros only after a point or comma, so 100 stays. It drops the
// point itself only when something precedes it: 3.000 gives 3 and 0.0 gives 0, but .0 gives '.'. A
// comma is kept, so 2,00 gives '2,'. strip_extension treats a leading dot as an extension, so
// .profile gives ''. A doubled backslash loses only one backslash, and ./ is left whole.
TEST(PathAndTextHelpers, Table) {
    struct Case {
        std::string (*fn)(std::string_view);
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {strip_trailing_separator, "out/", "out"},
        {strip_trailing_separator, "/", ""},
        {strip_trailing_separator, "./", "./"},
        {strip_trailing_separator, "a\\\\", "a\\"},
        {file_name_part, "c:\\data\\map.asc", "map.asc"},
        {file_name_part, "map.asc", "map.asc"},
        {directory_part, "map.asc", ""},
        {directory_part, "/map.asc", ""},
        {directory_part, "out/maps\\a.asc", "out/maps"},
        {strip_extension, "a.b.c", "a.b"},
        {strip_extension, ".profile", ""},
        {strip_extension, "abc", "abc"},
        {trim_number_text, "12.500", "12.5"},
        {trim_number_text, "3.000", "3"},
        {trim_number_text, "100", "100"},
        {trim_number_text, "0.0", "0"},
        {trim_number_text, "2,50", "2,5"},
        {trim_number_text, "2,00", "2,"},
        {trim_number_text, ".0", "."},
        {normalize_blanks, "  a\t\tb  c", "a b c"},
        {to_upper_case, "aZ1-b", "AZ1-B"},
        {to_lower_case, "aZ1-B", "az1-b"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.in;
}

// A leading number makes the text number text even when it is followed by a unit, a d exponent or
// a bare comma. Empty and all-blank strings count as not number text.
TEST(PathAndTextHelpers, NumberTexts) {
    const std::pair<const char*, bool> cases[] = {
        {"12.5", false}, {"-3", false}, {"1.5 m", false}, {"1d3", false}, {"2,", false},
        {"abc.asc", true}, {"12abc", true}, {"", true}, {"   ", true},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(is_not_number_text(text), expected) << text;
}

// A second allocate with -1 keeps the list marked allocated but leaves it with no names.
// free_name_list clears the flag.
TEST(NameLists, AllocateTwiceAndFree) {
    NameList list;
    allocate_name_list(list, 3);
    EXPECT_EQ(list.names.size(), 3u);
    allocate_name_list(list, -1);
    EXPECT_TRUE(list.allocated);
    EXPECT_TRUE(list.names.empty());
    free_name_list(list);
    EXPECT_FALSE(list.allocated);
}

}  // namespace
}  // namespace kelvaro
