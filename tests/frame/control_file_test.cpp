/*
 * Tests reading the control file. get_control_item finds a line naming an item and returns the
 * word at the given index after the name. An absent item gives "ItemNotFound" when it is optional
 * ("O"); otherwise the run stops with catalogued message lines. Further tests cover the warning
 * pass over lines that begin with no known name, the Table blocks of item names with units and of
 * numbers, the directory items and their cache, word splitting, and bounded numbers. Every case
 * uses a fresh TestFrame with its own control file, and tests that check the log or a stop open
 * the run files first.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "frame/control_file.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

struct ItemCase {
    const char* control;
    const char* item;
    int index;
    const char* expected;
};

TEST(ItemReader, FindsTheAskedWord) {
    // The name must be followed by a blank, match case and not be a prefix of a longer word, so
    // "TimEnd=" and "GHGcm" miss. One separating "=" or ":" after the name is skipped, whether
    // glued to the value or standing alone; a second "=" is a value. An item may also start after
    // "; ", and index counts every later word on the line, so A's word 7 is "3". A glued ";" stays
    // part of its word. The first line naming "pot. verdamping" wins, even though a longer name
    // begins there.
    const ItemCase cases[] = {
        {"TimStart 20100101\n", "TimStart", 1, "20100101"},
        {"TimEnd=20100101\n", "TimEnd", 1, "ItemNotFound"},
        {"TimEnd =20100101\n", "TimEnd", 1, "20100101"},
        {"TimEnd : 20100101\n", "TimEnd", 1, "20100101"},
        {"TimEnd = = 5\n", "TimEnd", 1, "="},
        {"TimEnd ==5\n", "TimEnd", 1, "=5"},
        {"x 1\nTimEnd\nTimEnd 7\n", "TimEnd", 1, "7"},
        {"TimEnd 1\nTimEnd 7 8\n", "TimEnd", 2, "8"},
        {"pot. verdamping t0 file.asc\npot. verdamping other.asc\n", "pot. verdamping", 1, "t0"},
        {"GHGcm 5\n", "GHG", 1, "ItemNotFound"},
        {"A 1 ; B 2 ; C 3\n", "A", 1, "1"},
        {"A 1 ; B 2 ; C 3\n", "A", 7, "3"},
        {"A 1 ; B 2 ; C 3\n", "B", 1, "2"},
        {"A 1 ; B 2 ; C 3\n", "C", 1, "3"},
        {"TimStart 20100101; TimEnd 20101231\n", "TimStart", 1, "20100101;"},
        {" * TimEnd 5\n", "TimEnd", 1, "ItemNotFound"},
        {"*TimEnd 5\n", "TimEnd", 1, "ItemNotFound"},
        {"TimEnd\t5\n", "TimEnd", 1, "ItemNotFound"},
        {"TimEnd 5\t6\n", "TimEnd", 2, "6"},
        {"   TimEnd    5   \r\n", "TimEnd", 1, "5"},
        {"timend 5\n", "TimEnd", 1, "ItemNotFound"},
        // A leading UTF-8 byte-order mark is no part of the first line; one
        // anywhere else is text.
        {"\xEF\xBB\xBFTimStart 20100101\n", "TimStart", 1, "20100101"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFTimStart 20100101\n", "TimStart", 1, "ItemNotFound"},
        {"x 1\n\xEF\xBB\xBFTimStart 20100101\n", "TimStart", 1, "ItemNotFound"},
        {"\xEF\xBB", "TimStart", 1, "ItemNotFound"},
        {"\xEF\xBBTimStart 1\n", "TimStart", 1, "ItemNotFound"},
    };
    // A tab between the name and its value hides the line, yet a tab between later values
    // separates words. A line that lacks the asked word is passed over for a later one, so "TimEnd
    // 1" then "TimEnd 7 8" gives "8" for index 2. Lines starting with a star, with or without
    // leading blanks, give nothing to an optional item.
    for (const auto& c : cases) {
        TestFrame t;
        t.use_control_file(c.control);
        EXPECT_EQ(get_control_item(t.frame(), c.item, c.index, "O"), c.expected)
            << "control: " << c.control << " item: " << c.item;
    }
}

TEST(ItemReader, ALongLineIsReadTo255Characters) {
    TestFrame t;
    // "Item " and the 250 x's make exactly 255 characters, so the "yyyy" beyond is cut off and the
    // value is the x's alone.
    std::string line = "Item " + std::string(250, 'x') + "yyyy\n";
    t.use_control_file(line);
    EXPECT_EQ(get_control_item(t.frame(), "Item", 1, "O"), std::string(250, 'x'));
}

struct FailureCase {
    const char* control;
    const char* item;
    int index;
    const char* opt;
    const char* options;
    const char* line1;
    const char* line2;
    // Defaults to empty, so most cases state only two message lines, and the third line is still
    // compared.
    const char* line3 = "";
};

TEST(ItemReader, Failures) {
    // A tab right after the name adds a third line giving that line's number, while "TimEndX" with
    // a tab gets none. A star line, which an optional read skips, makes a required read report a
    // missing item number. Options match case, so "Ja" fails against "ja", and any Opt other than
    // "N" or "O" is refused.
    const FailureCase cases[] = {
        {"x 1\n", "TimEnd", 1, "N", "", "ERROR could not find item: TimEnd in controlfile", ""},
        // A tab after the name hides the item's line; the stop says where.
        {"x 1\n  TimEnd\t20101231\n", "TimEnd", 1, "N", "", "ERROR could not find item: TimEnd in controlfile", "",
         "ERROR line 2 separates item: TimEnd from its value by a tab; write blanks between them"},
        {"TimEndX\t5\n", "TimEnd", 1, "N", "", "ERROR could not find item: TimEnd in controlfile", ""},
        {"x TimEnd 5\nTimEnd\t5\n", "TimEnd", 1, "N", "", "ERROR itemnumber:            1 does not exist",
         "ERROR check item: TimEnd in controlfile",
         "ERROR line 2 separates item: TimEnd from its value by a tab; write blanks between them"},
        {"TimEnd\n", "TimEnd", 1, "N", "",
         "ERROR itemnumber:            1 does not exist", "ERROR check item: TimEnd in controlfile"},
        {"TimEnd =\n", "TimEnd", 1, "N", "",
         "ERROR itemnumber:            1 does not exist", "ERROR check item: TimEnd in controlfile"},
        {"TimEnd 5\n", "TimEnd", 3, "N", "",
         "ERROR itemnumber:            3 does not exist", "ERROR check item: TimEnd in controlfile"},
        {" * TimEnd 5\n", "TimEnd", 1, "N", "",
         "ERROR itemnumber:            1 does not exist", "ERROR check item: TimEnd in controlfile"},
        {"x 1\n", "TimEnd", 1, "X", "", "ERROR internal error if Opt is given it should either be N or O", ""},
        {"MapStack Ja\n", "MapStack", 1, "O", "ja nee yes no",
         "item: MapStack should have one of the following options: ja nee yes no", ""},
        {"MapStack YES\n", "MapStack", 1, "N", "ja nee yes no",
         "item: MapStack should have one of the following options: ja nee yes no", ""},
    };
    for (const auto& c : cases) {
        // The frame gets one input line, so a stop that waits for Enter is answered.
        TestFrame t("\n");
        t.use_control_file(c.control);
        // The run files are opened so the stop has its error file and log to write to.
        t.open_run_files();
        std::string stop = t.expect_stop([&] { get_control_item(t.frame(), c.item, c.index, c.opt, c.options); });
        EXPECT_EQ(stop, "An error occurred - program stopped");
        EXPECT_EQ(t.frame().errors.message_lines[0], c.line1) << c.control;
        EXPECT_EQ(t.frame().errors.message_lines[1], c.line2) << c.control;
        EXPECT_EQ(t.frame().errors.message_lines[2], c.line3) << c.control;
    }
}

// A line that no item can come from (a misspelled name, a tab after the
// name) gets one warning, in the log and for the screen at the normal end;
// the lines of a correct control file get none.
TEST(ItemLines, ALineBeginningWithNoKnownNameGetsAWarning) {
    // Both "pot. verdamping" and its longer form are known, and the tab warning names the longer
    // one that matches. Star lines count as comments, even with a misspelled name after the star,
    // but " * TimEnd" with blanks before the star is warned.
    constexpr std::string_view known[] = {"TimStart", "TimEnd", "pot. verdamping", "pot. verdamping t0",
                                          "heffing gw.beregening", "Table Items", "Table Luse"};
    // A warned line is quoted without its leading blanks, but a leading tab stays, as the
    // tab-before-name case shows.
    const std::string unknown = " of the control file begins with no item name the program knows: ";
    const struct {
        const char* name;
        const char* control;
        std::vector<std::string> warnings;
    } cases[] = {
        {"correct lines",
         "* comment\n"
         "\n"
         "   TimStart 20200101\n"
         "TimEnd = 20201231 ; TimStart 20200101\n"
         "TimEnd : 20201231\n"
         "TimEnd\n"
         "pot. verdamping t0 tpot0\n"
         "heffing gw.beregening 0.05\n"
         "*Timend 5\n",
         {}},
        {"misspelled names", "TimStart 20200101\ndroogte schade ja\nheffing gw beregening 0.05\n",
         {"WARNING line 2" + unknown + "droogte schade ja", "WARNING line 3" + unknown + "heffing gw beregening 0.05"}},
        {"a name glued to its value", "TimEnd=20201231\nTimStartX 1\nTimEnd: 20201231\n",
         {"WARNING line 1" + unknown + "TimEnd=20201231", "WARNING line 2" + unknown + "TimStartX 1",
          "WARNING line 3" + unknown + "TimEnd: 20201231"}},
        {"a tab after the name", "  TimStart\t20200101\npot. verdamping t0\ttpot0\n",
         {"WARNING line 1 of the control file separates item TimStart from its value by a tab, which is not allowed: "
          "TimStart\t20200101",
          "WARNING line 2 of the control file separates item pot. verdamping t0 from its value by a tab, which is not "
          "allowed: pot. verdamping t0\ttpot0"}},
        {"a tab before the name", "\tTimStart 20200101\n", {"WARNING line 1" + unknown + "\tTimStart 20200101"}},
        {"a star after blanks", " * TimEnd 5\n", {"WARNING line 1" + unknown + "* TimEnd 5"}},
        {"rows of blocks",
         "Table Items\nsv_Hgw [m]\n\n* c\n  * End Table\nsv_Pm [mm]\nEnd Table\n"
         "x Table Luse\n1\nEnd\tTable\nTable Luse\n2\n",
         {"WARNING line 8" + unknown + "x Table Luse"}},
        {"a block the program does not read", "Table Itmes\nsv_Hgw [m]\nEnd Table\nsv_Pm [mm]\nEnd Table\n",
         {"WARNING line 1" + unknown + "Table Itmes", "WARNING line 4" + unknown + "sv_Pm [mm]",
          "WARNING line 5" + unknown + "End Table"}},
        {"a byte-order mark", "\xEF\xBB\xBFTimStart 20200101\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame t;
        t.use_control_file(c.control);
        t.open_run_files();
        warn_of_lines_without_known_name(t.frame(), known);
        // Warnings are kept in the frame in order for the screen, and each one also stands in the
        // log as a line of its own.
        EXPECT_EQ(t.frame().log.screen_warnings, c.warnings);
        for (const std::string& warning : c.warnings) EXPECT_NE(t.log_text().find(warning + "\n"), std::string::npos);
    }
}

TEST(ItemReader, OptionsPassAndAbsentOptionalSkipsTheCheck) {
    TestFrame t;
    t.use_control_file("a ja\nb yes\n");
    // Options are checked only when the item is present: an absent optional item returns
    // "ItemNotFound" with no option error.
    EXPECT_EQ(get_control_item(t.frame(), "a", 1, "O", "ja nee yes no"), "ja");
    EXPECT_EQ(get_control_item(t.frame(), "b", 1, "N", "ja nee yes no"), "yes");
    EXPECT_EQ(get_control_item(t.frame(), "c", 1, "O", "ja nee yes no"), "ItemNotFound");
}

TEST(TableItems, RowsNamesAndUnits) {
    TestFrame t;
    t.use_control_file(
        "x 1\n"
        "  Table Items\n"
        "sv_Hgw [m]\n"
        "\n"
        "* comment\n"
        "sv_Tact  (mm)  extra\n"
        "sv_x ab\n"
        "End Table\n"
        "sv_after [m]\n");
    // Rows are read up to "End Table", skipping blank and comment rows, so "sv_after" is left out
    // and the count is 3. A unit comes from square brackets or parentheses; "sv_x ab" shows that
    // any other second word gives an empty unit.
    ItemTable table = read_table_items(t.frame(), "N");
    ASSERT_TRUE(table.found);
    ASSERT_EQ(table.count(), 3);
    EXPECT_EQ(table.rows[0].name, "sv_Hgw");
    EXPECT_EQ(table.rows[0].unit, "m");
    EXPECT_EQ(table.rows[1].unit, "mm");
    EXPECT_EQ(table.rows[2].unit, "");
}

TEST(TableItems, AbsentAndMalformed) {
    {
        TestFrame t;
        t.use_control_file("x 1\n");
        // With "O", an absent block is no error: found is false and there are no rows.
        ItemTable table = read_table_items(t.frame(), "O");
        EXPECT_FALSE(table.found);
        EXPECT_EQ(table.count(), 0);
    }
    {
        TestFrame t;
        t.use_control_file("x 1\n");
        t.expect_stop([&] { read_table_items(t.frame(), "N"); });
        EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR could not find item: Table Items in controlfile");
    }
    {
        TestFrame t;
        // A row with a name but no second word stops the run, and the stop names Table Items as
        // the item.
        t.use_control_file("Table Items\nsv_Hgw\nEnd Table\n");
        t.expect_stop([&] { read_table_items(t.frame(), "N"); });
        EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR itemnumber:            3 does not exist");
        EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR check item: Table Items in controlfile");
    }
}

TEST(TableValues, ListBlock) {
    TestFrame t;
    // One number per row; comment rows and leading blanks are skipped.
    t.use_control_file("Table Luse\n1\n* c\n  2\nEnd Table\n");
    ValueTable table = read_table_values(t.frame(), "Luse", "N");
    ASSERT_TRUE(table.found);
    ASSERT_EQ(table.count(), 2);
    EXPECT_DOUBLE_EQ(table.values[0], 1.0);
    EXPECT_DOUBLE_EQ(table.values[1], 2.0);
}

TEST(TableValues, Failures) {
    {
        TestFrame t;
        // Two numbers on a row stop the run, like a name without a unit above.
        t.use_control_file("Table Luse\n1 2\nEnd Table\n");
        t.expect_stop([&] { read_table_values(t.frame(), "Luse", "N"); });
        EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR itemnumber:            3 does not exist");
    }
    {
        TestFrame t;
        // A word that is no number stops the run with its position in the list, here 2, and the
        // read status.
        t.use_control_file("Table Luse\n1\nabc\nEnd Table\n");
        t.expect_stop([&] { read_table_values(t.frame(), "Luse", "N"); });
        EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while reading list (item: Luse");
        EXPECT_EQ(t.frame().errors.message_lines[1], "ERROR occured read value number in list:    2");
        EXPECT_EQ(t.frame().errors.message_lines[2].substr(0, 14), "ERROR iostat: ");
    }
    {
        TestFrame t;
        t.use_control_file("x 1\n");
        t.expect_stop([&] { read_table_values(t.frame(), "Luse", "N"); });
        EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR could not find item: Luse in controlfile");
    }
}

TEST(DirectoryItems, TrailingSeparatorAndCache) {
    // Without DirLayers the directory is ".". One trailing separator of either kind is removed,
    // unless that would leave "." or "..", so ".\\" and "../" stay. A lone "\\" becomes empty, and
    // inner separators are kept.
    const std::pair<const char*, const char*> cases[] = {
        {"", "."}, {"DirLayers out\\\n", "out"}, {"DirLayers .\\\n", ".\\"},
        {"DirLayers ../\n", "../"}, {"DirLayers \\\n", ""}, {"DirLayers out/maps\n", "out/maps"},
    };
    for (const auto& [control, expected] : cases) {
        TestFrame t;
        t.use_control_file(control);
        EXPECT_EQ(get_layers_directory(t.frame()), expected) << control;
    }
    TestFrame t;
    t.use_control_file("DirTables tab/\n");
    EXPECT_EQ(get_tables_directory(t.frame()), "tab");
    // Rewriting the control file after the first read changes nothing, because the tables
    // directory is cached in the frame.
    t.write_file("run.inp", "DirTables other\n");
    EXPECT_EQ(get_tables_directory(t.frame()), "tab");
}

TEST(ValueWords, SplitCountAndWord) {
    // Blanks and tabs both split words, and runs of them count as one.
    EXPECT_EQ(split_value_words("  a\t\tb   c ").size(), 3u);
    // Unlike the other counts here, an empty value counts as one word; " x  y " counts two.
    EXPECT_EQ(count_words(""), 1);
    EXPECT_EQ(count_words(" x  y "), 2);
    EXPECT_EQ(get_word("x  y", 2), "y");
    // A word past the end comes back empty rather than stopping the run.
    EXPECT_EQ(get_word("x  y", 3), "");
    std::string many;
    for (int i = 0; i < 120; ++i) many += "w ";
    // Splitting keeps at most 100 words: 120 words give 100.
    EXPECT_EQ(split_value_words(many).size(), 100u);
}

TEST(CheckedNumber, BoundsAndNotANumber) {
    {
        TestFrame t;
        t.use_control_file("F 2.5\n");
        // Both bounds are inclusive: 2.5 passes a minimum and maximum of 2.5.
        EXPECT_DOUBLE_EQ(get_checked_number(t.frame(), "F", 1, "N", {}, 2.5, 2.5), 2.5);
    }
    {
        TestFrame t;
        t.use_control_file("F 1\n");
        t.expect_stop([&] { get_checked_number(t.frame(), "F", 1, "N", {}, 2.0); });
        EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR value (F) should be greater than    2.000000");
    }
    {
        TestFrame t;
        t.use_control_file("F 10\n");
        t.expect_stop([&] { get_checked_number(t.frame(), "F", 1, "N", {}, std::nullopt, 2.0); });
        EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR value (F) should be smaller than    2.000000");
    }
    // Words that are no number, numbers too large for a double among them.
    for (const char* word : {"abc", "1e999", "-1D400", "inf", "nan"}) {
        TestFrame t;
        t.use_control_file(std::string("F ") + word + "\n");
        t.expect_stop([&] { get_checked_number(t.frame(), "F"); });
        EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR During internal read, item is not a number: F") << word;
    }
}

}  // namespace
}  // namespace kelvaro
