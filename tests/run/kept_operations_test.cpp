// Operations the interface keeps although no run calls them: each is called
// here, so that neither its removal nor a fault in it goes unseen. Each is
// marked in its header with the one line "No run calls this; it is kept, and
// <test> tests it.", and the marks and the rows name the same operations.
#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "frame/calendar.hpp"
#include "frame/child_process.hpp"
#include "frame/command_line.hpp"
#include "frame/console.hpp"
#include "frame/control_file.hpp"
#include "frame/errors.hpp"
#include "frame/files.hpp"
#include "frame/numeric_utils.hpp"
#include "frame/run_timers.hpp"
#include "run/kept_operations.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace testing {

// Each row pairs a name with a check that gets a fresh TestFrame and returns true when the
// operation behaves as the name says. The name's first word must be the operation's exact name,
// because the marks test below matches rows to header marks by the text before the first blank.
std::vector<KeptRow> kept_frame_rows() {
    return {
        {"put_console_text writes its text at the row (mode 2), clears the screen (mode 3)",
         [](TestFrame& t) {
             // Mode 2 writes "kept" into row 5. The second call passes empty text with mode 3, and
             // the final check proves that this call removed the word.
             t.frame().console.put_console_text(1, 5, "kept", 2);
             const bool written = t.screen().row(5).find("kept") != std::string::npos;
             t.frame().console.put_console_text(1, 5, "", 3);
             return written && t.screen().row(5).find("kept") == std::string::npos;
         }},
        {"time_between gives the seconds from the first time to the second, negative backwards",
         [](TestFrame&) {
             // The fraction .01 counts as one hour here. From 1 January 00h to 2 January 01h is 24
             // + 1 = 25 hours, which is 90000 seconds, and swapping the arguments gives the same
             // amount negated.
             return time_between(20100101.0, 20100102.01) == 25 * 3600.0 &&
                    time_between(20100102.01, 20100101.0) == -25 * 3600.0;
         }},
        {"is_leap_year takes the century rule",
         [](TestFrame&) { return is_leap_year(2000) && is_leap_year(2004) && !is_leap_year(1900) && !is_leap_year(2001); }},
        {"year_of_day_number gives the year of days counted from 1 January 1900",
         [](TestFrame&) {
             // Day 0 is 1 January 1900, and 1900 has 365 days. So 364 is its last day, 365 is the
             // first day of 1901, and -1 falls in 1899.
             return year_of_day_number(364) == 1900 && year_of_day_number(365) == 1901 && year_of_day_number(-1) == 1899;
         }},
        {"day_of_year counts 29 February in a leap year",
         [](TestFrame&) {
             // In the leap year 2000, 1 March is 31 + 29 + 1 = 61. In 2001, which is not a leap
             // year, 31 December is day 365.
             return day_of_year(make_date_record(20000301.0)) == 61 && day_of_year(make_date_record(20011231.0)) == 365;
         }},
        {"datetime_number_day_number of a time value counts whole days from 1 January 1900 = 1",
         [](TestFrame&) {
             // The fraction .18 is dropped, so 2 January 1900 stays day 2. The 100 years from 1900
             // hold 24 leap days, since 1900 is not a leap year, which gives 36524 days after day
             // 1, so 1 January 2000 is day 36525.
             return datetime_number_day_number(19000101.0) == 1 && datetime_number_day_number(19000102.18) == 2 &&
                    datetime_number_day_number(20000101.0) == 36525;
         }},
        {"month_number_from_name knows the short names, and gives 0 with \"Illegal month\" otherwise",
         [](TestFrame& t) {
             // "dec" shows that case is ignored. "Sept" is refused because only the three-letter
             // names count, and the refusal must leave the message on screen row 23.
             return month_number_from_name(t.frame(), "Feb") == 2 && month_number_from_name(t.frame(), "dec") == 12 &&
                    month_number_from_name(t.frame(), "Sept") == 0 && wrote_row(t.screen(), 23, " Illegal month");
         }},
        {"rd_to_latitude gives the reference latitude at the RD origin",
         [](TestFrame&) { return rd_to_latitude(155000.0, 463000.0) == 52.15517; }},
        {"rd_to_longitude gives the reference longitude at the RD origin, more to the east",
         [](TestFrame&) {
             // A point 100 km east of the origin must lie about 1.461 degrees further east, within
             // 0.001.
             return rd_to_longitude(155000.0, 463000.0) == 5.387206 &&
                    std::abs(rd_to_longitude(255000.0, 463000.0) - (5.387206 + 1.4610)) < 0.001;
         }},
        {"afgen_interpolate interpolates between points and holds beyond the ends",
         [](TestFrame& t) {
             // The first list holds the x points and the second the y points.
             const AfgenTable table{{0.0, 10.0, 20.0}, {0.0, 100.0, 50.0}, true};
             // 5 lies halfway between 0 and 100, giving 50. 15 lies halfway between 100 and 50,
             // giving 75. Below the first point the result holds at 0, and beyond the last it
             // holds at 50.
             return afgen_interpolate(t.frame(), table, 5.0) == 50.0 &&
                    afgen_interpolate(t.frame(), table, 15.0) == 75.0 &&
                    afgen_interpolate(t.frame(), table, -1.0) == 0.0 && afgen_interpolate(t.frame(), table, 30.0) == 50.0;
         }},
        {"sort_index_real gives the positions in increasing order and marks the values",
         [](TestFrame&) {
             std::vector<double> values{3.0, 1.0, 2.0, 1.0};
             // Positions are counted from 1. The two 1.0 values come first, with position 2 before
             // position 4, then 2.0 at position 3 and 3.0 at position 1. Every value is
             // overwritten with 99999.0.
             return sort_index_real(values, "increase") == std::vector<int>{2, 4, 3, 1} &&
                    values == std::vector<double>(4, 99999.0);
         }},
        {"sort_index_int gives the positions in decreasing order and marks the values",
         [](TestFrame&) {
             std::vector<int> values{3, 1, 5};
             // Decreasing order gives 5 at position 3, 3 at position 1 and 1 at position 2. The
             // values are overwritten with -99999.
             return sort_index_int(values, "decrease") == std::vector<int>{3, 1, 2} &&
                    values == std::vector<int>(3, -99999);
         }},
        {"sort_pair sorts the keys and takes the companions along",
         [](TestFrame&) {
             std::vector<double> keys{3.0, 1.0, 2.0};
             std::vector<double> companions{30.0, 10.0, 20.0};
             // The companions follow the same reordering as the keys, so each pair stays matched.
             sort_pair(keys, companions, "increase");
             return keys == std::vector<double>{1.0, 2.0, 3.0} && companions == std::vector<double>{10.0, 20.0, 30.0};
         }},
        {"run_command_on_console puts the cursor on row 22 and gives the exit code",
         [](TestFrame& t) {
             // The shell's exit code 3 must come back, and afterwards the cursor must stand on row
             // 22.
             return run_command_on_console(t.frame(), R"(sh -c "exit 3")") == 3 && t.screen().cursor_row == 22;
         }},
        {"run_command gives the exit code when it waits, 0 when it does not",
         [](TestFrame&) {
             // The command "false" fails, yet without waiting the result is still 0.
             return run_command(true, false, R"(sh -c "exit 7")") == 7 && run_command(false, false, "false") == 0;
         }},
        {"count_words counts the blank-separated words, a blank text as one",
         [](TestFrame&) { return count_words(" x  y\tz ") == 3 && count_words("") == 1; }},
        {"get_word gives word n, blank past the last",
         [](TestFrame&) { return get_word("x  y", 2) == "y" && get_word("x  y", 3).empty(); }},
        {"get_checked_number gives the item's number, and stops the run below the lower bound",
         [](TestFrame& t) {
             // The control file holds the item F with the value 2.5, which lies inside the bounds
             // 2.0 to 3.0.
             t.use_control_file("F 2.5\n");
             const bool value = get_checked_number(t.frame(), "F", 1, "N", {}, 2.0, 3.0) == 2.5;
             // With the lower bound 3.0, the value 2.5 is too small, so the call must stop the
             // run. The first message line then carries the bound printed with six decimals.
             t.expect_stop([&] { get_checked_number(t.frame(), "F", 1, "N", {}, 3.0); });
             return value &&
                    t.frame().errors.message_lines[0] == "ERROR value (F) should be greater than    3.000000";
         }},
        {"strip_extension drops the last extension only",
         [](TestFrame&) { return strip_extension("a.b.c") == "a.b" && strip_extension("abc") == "abc"; }},
        {"allocate_name_list makes n blank names numbered 0",
         [](TestFrame&) {
             // A new list must be allocated, hold three empty names and have every number at 0.
             NameList list;
             allocate_name_list(list, 3);
             return list.allocated && list.names == std::vector<std::string>(3) && list.numbers == std::vector<int>(3, 0);
         }},
        {"free_name_list empties the list",
         [](TestFrame&) {
             NameList list;
             allocate_name_list(list, 2);
             free_name_list(list);
             return !list.allocated && list.names.empty() && list.numbers.empty();
         }},
        {"get_tim_rd gives the read timer, at the start of the run after the set-up",
         [](TestFrame& t) {
             // After the set-up, the read timer must equal the TimStart date given in the control
             // file.
             t.use_control_file("PauseError No\nTimStart 20100315\nTimEnd 20101231\n");
             setup_run_timers(t.frame(), true, true, std::string("OneDay"));
             return get_tim_rd(t.frame()) == 20100315.0;
         }},
        {"get_model_time_step gives \"OptDelTimMdl\", \"OneDay\" when absent",
         [](TestFrame& t) {
             t.use_control_file("OptDelTimMdl OneHour\n");
             // The second frame's control file lacks the item, so its call exercises the default.
             TestFrame without;
             without.use_control_file("TimStart 20100101\n");
             return get_model_time_step(t.frame()) == "OneHour" && get_model_time_step(without.frame()) == "OneDay";
         }},
        {"get_model_time_factor gives \"FacDelTimMdl\", 1 when absent",
         [](TestFrame& t) {
             t.use_control_file("FacDelTimMdl 2\n");
             TestFrame without;
             without.use_control_file("TimStart 20100101\n");
             return get_model_time_factor(t.frame()) == 2.0 && get_model_time_factor(without.frame()) == 1.0;
         }},
        {"get_program_argument_0 gives argument 0 cut to the length",
         [](TestFrame&) {
             // The first 8 characters of "/usr/bin/kelvaro" are "/usr/bin". An empty argument list
             // gives an empty text.
             return get_program_argument_0({"/usr/bin/kelvaro", "run"}, 8) == "/usr/bin" &&
                    get_program_argument_0({}, 8).empty();
         }},
    };
}

}  // namespace testing

namespace {

namespace fs = std::filesystem;
using testing::KeptRow;
using testing::TestFrame;

// The root lies two folders above the fixtures folder, and the tests and src trees scanned by the
// marks test are taken from there.
const fs::path kSourceRoot = fs::path(KELVARO_FIXTURES).parent_path().parent_path();

// The frame rows come first, followed by the rows of kept_grid_rows and kept_model_rows, which are
// moved onto the end.
std::vector<KeptRow> all_rows() {
    std::vector<KeptRow> rows = testing::kept_frame_rows();
    for (auto part : {testing::kept_grid_rows, testing::kept_model_rows}) {
        std::vector<KeptRow> more = part();
        rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return rows;
}

TEST(KeptOperations, EachDoesWhatItSays) {
    for (const KeptRow& row : all_rows()) {
        // Each row gets a fresh frame, so that control files and screen contents from one row
        // cannot affect the next.
        TestFrame t;
        try {
            EXPECT_TRUE(row.holds(t)) << row.name;
        } catch (const RunStopped&) {
            ADD_FAILURE() << row.name << ": stopped: " << t.frame().errors.message_lines[0];
        } catch (const std::exception& e) {
            ADD_FAILURE() << row.name << ": " << e.what();
        }
    }
}

std::vector<std::string> lines_of_file(const fs::path& path) {
    // A file that cannot be opened yields no lines.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<fs::path> files_under(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // The extension is compared with its dot, so callers pass ".cpp" or ".hpp".
        if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
    }
    return files;
}

// Every mark in the headers has the one wording, names a test that exists,
// and stands right above the declaration of its operation; the operations
// marked are those the table has rows for.
TEST(KeptOperations, TheMarksAndTheRowsNameTheSameOperations) {
    // The regex matches TEST, TEST_F and TEST_P. Both the suite name and the pair "suite.name" are
    // recorded, so a mark may name either.
    const std::regex test_line(R"(TEST(?:_F|_P)?\(\s*(\w+)\s*,\s*(\w+)\s*\))");
    std::set<std::string> tests;
    for (const fs::path& file : files_under(kSourceRoot / "tests", ".cpp")) {
        for (const std::string& line : lines_of_file(file)) {
            std::smatch m;
            if (!std::regex_search(line, m, test_line)) continue;
            tests.insert(m[1].str());
            tests.insert(m[1].str() + "." + m[2].str());
        }
    }

    // The mark must be the whole line, with only blanks allowed before the comment sign. It
    // captures a suite name, optionally followed by "." and a test name.
    const std::regex mark(R"(^\s*// No run calls this; it is kept, and (\w+(?:\.\w+)?) tests it\.$)");
    // This finds the first identifier directly followed by "(". In "std::vector<int>
    // sort_index_real(", for example, it finds sort_index_real, because std, vector and int are
    // not followed by a parenthesis.
    const std::regex declared(R"(([A-Za-z_]\w*)\()");
    std::set<std::string> marked;
    for (const fs::path& file : files_under(kSourceRoot / "src", ".hpp")) {
        const std::vector<std::string> lines = lines_of_file(file);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Any line containing the phrase is checked against the full wording, so a misworded
            // mark is reported instead of being silently skipped.
            if (lines[i].find("No run calls") == std::string::npos) continue;
            // The location is given as the file name and a line number counted from 1.
            const std::string where = file.filename().string() + ":" + std::to_string(i + 1);
            std::smatch m;
            if (!std::regex_match(lines[i], m, mark)) {
                ADD_FAILURE() << where << ": not the marker's wording: " << lines[i];
                continue;
            }
            EXPECT_TRUE(tests.count(m[1].str())) << where << ": no test " << m[1].str();
            std::smatch name;
            // The declaration must stand on the very next line. A mark on the last line of a file,
            // or above a line with no call-shaped name, fails.
            if (i + 1 == lines.size() || !std::regex_search(lines[i + 1], name, declared)) {
                ADD_FAILURE() << where << ": no declaration under the mark";
                continue;
            }
            marked.insert(name[1].str());
        }
    }

    std::set<std::string> with_row;
    for (const KeptRow& row : all_rows()) {
        const std::string name(row.name);
        // The operation's name is the row name up to its first blank. If the name has no blank,
        // the whole name is used.
        with_row.insert(name.substr(0, name.find(' ')));
    }
    // The check runs both ways: every marked operation needs a row, and every row needs a mark.
    for (const std::string& name : marked) EXPECT_TRUE(with_row.count(name)) << name << " is marked but has no row";
    for (const std::string& name : with_row) EXPECT_TRUE(marked.count(name)) << name << " has a row but no mark";
}

}  // namespace
}  // namespace kelvaro
