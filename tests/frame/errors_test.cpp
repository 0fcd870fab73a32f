/*
 * Tests the stop path. catalogue_lines turns an error code, a name and an optional number into
 * message lines. raise_error records those lines, shows them on the screen, writes them to the
 * run's error file and the log, and stops the run; the lines go to standard error before the run
 * files exist or when the error file cannot take them. finish_run ends a normal run: it deletes
 * the error file, closes every unit and prints the warnings kept for the screen. A failed flush,
 * close or log footer turns it into a failed stop. expect_stop returns the stop text, which tells
 * the two endings apart.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include <string>
#include <vector>

#include "frame/errors.hpp"
#include "frame/run_status.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

struct CatalogueCase {
    int code;
    const char* name;
    // Empty for codes whose lines carry no number.
    std::optional<long long> number;
    const char* line1;
    const char* line2;
};

TEST(ErrorCatalogue, LinesAndNumberFields) {
    // The iostat number fills a field of four, and a number that does not fit shows as "****",
    // while -1 fits. Code 5002 prints 12345 in a wider field. Trailing blanks of a name are
    // dropped. A one-line code leaves the second line empty.
    const CatalogueCase cases[] = {
        {1002, "out/a.asc", 29, "ERROR while opening file: out/a.asc", "ERROR iostat:   29"},
        {1002, "out/a.asc", 12345, "ERROR while opening file: out/a.asc", "ERROR iostat: ****"},
        {1002, "out/a.asc", -1, "ERROR while opening file: out/a.asc", "ERROR iostat:   -1"},
        {2003, "TimEnd", 3, "ERROR itemnumber:            3 does not exist", "ERROR check item: TimEnd in controlfile"},
        {5002, "", 12345, "ERROR cannot find ID:    12345", "ERROR check key-file VESTRO"},
        {1001, "x.asc   ", std::nullopt, "ERROR file: x.asc does not exist", ""},
        {2006, "", std::nullopt, "ERROR unknown", ""},
        {4001, "a.asc", std::nullopt, "ERROR Ascii files have different setup", "ERROR Check file: a.asc"},
        // A run file's close names no file; a grid's names its own.
        {1012, "", 5, "ERROR while closing file", "ERROR iostat:    5"},
    };
    for (const auto& c : cases) {
        auto lines = catalogue_lines(c.code, c.name, c.number, {});
        EXPECT_EQ(lines[0], c.line1) << c.code;
        EXPECT_EQ(lines[1], c.line2) << c.code;
    }
    // Code 9902 takes free text as its only line, with trailing blanks dropped.
    EXPECT_EQ(catalogue_lines(9902, {}, std::nullopt, "my text  ")[0], "my text");
}

TEST(Stop, ReportsToConsoleErrorFileAndLog) {
    TestFrame t("\n");
    t.use_control_file("PauseError No\n");
    t.open_run_files();
    // A stale third line is planted: a two-line code overwrites only the first two, so the error
    // file below still ends with it.
    t.frame().errors.message_lines[2] = "an old third line";
    std::string stop = t.expect_stop([&] { raise_error(t.frame(), 1002, "out/a.asc", 29); });
    EXPECT_EQ(stop, "An error occurred - program stopped");
    EXPECT_TRUE(t.frame().errors.error_flag);
    EXPECT_EQ(t.read_file("run.err"), "ERROR while opening file: out/a.asc\nERROR iostat:   29\nan old third line\n");
    // The header sits on rows 2 and 3 and the first message line on row 5; after the stop the
    // cursor is left on row 20.
    EXPECT_EQ(t.screen().row(2), " An error was found in run run");
    EXPECT_EQ(t.screen().row(3), " The error occurred in file ./run.inp");
    EXPECT_EQ(t.screen().row(5), "ERROR while opening file: out/a.asc");
    EXPECT_EQ(t.screen().cursor_row, 20);
    std::string log = t.read_file("run.log");
    EXPECT_NE(log.find("Program failed"), std::string::npos);
    // No unit stays open after a stop, not even the error file or the log.
    EXPECT_TRUE(t.frame().files.open_units().empty());
}

// On a terminal the user's own screen comes back at the end with these rows
// of the status screen: the outcome, not the banner or the prompt.
TEST(EndSequence, TheUserKeepsTheOutcomeRows) {
    const struct {
        const char* name;
        void (*end)(TestFrame&);
        std::vector<std::string> kept;
    } cases[] = {
        {"normal end",
         [](TestFrame& t) {
             show_run_status(t.frame(), 1);
             show_run_status(t.frame(), 2);
             show_run_status(t.frame(), 4);
             // finish_run also ends through expect_stop; with code 0 it is the normal end.
             finish_run(t.frame(), 0);
         },
         {" End of Program", " The run time was   0 minutes and  0 seconds"}},
        {"stop after the Enter",
         [](TestFrame& t) {
             show_run_status(t.frame(), 1);
             raise_error(t.frame(), 1002, "out/a.asc", 29);
         },
         {" An error was found in run run", " The error occurred in file ./run.inp",
          "ERROR while opening file: out/a.asc", "ERROR iostat:   29"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame t("\n");
        t.use_control_file("x 1\n");
        t.open_run_files();
        // Both endings leave the drawn screen exactly once, and keep only the rows listed for the
        // case.
        t.expect_stop([&] { c.end(t); });
        EXPECT_EQ(t.screen().leave_count, 1);
        EXPECT_EQ(t.screen().kept, c.kept);
        EXPECT_EQ(t.screen().cursor_row, 20);
    }
}

TEST(Stop, OneLineCodeKeepsLineTwo) {
    TestFrame t;
    t.use_control_file("PauseError No\n");
    t.open_run_files();
    // A one-line code clears line two, so the error file gets one line and no empty second one.
    t.expect_stop([&] { raise_error(t.frame(), 2006); });
    EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR unknown");
    EXPECT_EQ(t.frame().errors.message_lines[1], "");
    EXPECT_EQ(t.read_file("run.err"), "ERROR unknown\n");
}

TEST(Stop, PauseErrorOutsideItsOptionsReportsThatItemInTheSecondEntry) {
    // Standard input is closed: the pause must not hang.
    TestFrame t;
    t.use_control_file("PauseError no\n");
    t.open_run_files();
    // "no" fails the case-sensitive Yes/No check, and that option error takes the place of the
    // raised error, both in the first message line and in the error file.
    t.expect_stop([&] { raise_error(t.frame(), 1001, "x.asc"); });
    EXPECT_EQ(t.frame().errors.message_lines[0],
              "item: PauseError should have one of the following options: Yes No");
    EXPECT_EQ(t.read_file("run.err"), "item: PauseError should have one of the following options: Yes No\n");
}

TEST(Stop, BeforeTheRunFilesAreOpenTheLinesGoToStandardError) {
    TestFrame t;
    t.use_control_file("PauseError No\n");
    // Without open run files the message can only reach standard error.
    t.expect_stop([&] { raise_error(t.frame(), 1001, "x.asc"); });
    EXPECT_NE(t.err_text().find("ERROR file: x.asc does not exist"), std::string::npos);
}

// A batch user whose error file is on a full device still gets the reason:
// the message goes to standard error too. An error file that takes it keeps
// standard error free of it.
TEST(Stop, AMessageTheErrorFileCannotTakeGoesToStandardErrorToo) {
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full);
        TestFrame t;
        t.use_control_file("PauseError No\n");
        t.open_run_files();
        RunFiles& f = t.frame().state.files;
        // The run's error unit is swapped for /dev/full, which takes no byte, so the message must
        // show up on standard error. In the other pass standard error stays empty.
        if (full) {
            t.frame().files.close(f.error_unit, false);
            f.error_unit = open_file(t.frame(), "/dev/full", "UNKNOWN", "FORMATTED", "SEQUENTIAL", "WRITE");
        }
        t.expect_stop([&] { raise_error(t.frame(), 1002, "out/a.asc", 29); });
        EXPECT_EQ(t.err_text(), full ? "ERROR while opening file: out/a.asc\nERROR iostat:   29\n" : "");
    }
}

TEST(FinishRun, NormalEndDeletesTheErrorFileAndClosesEverything) {
    TestFrame t;
    t.use_control_file("x 1\n");
    t.open_run_files();
    // Ninety extra files are opened so that finish_run must close more than the run's own units.
    // Unit 109 being open before the end makes the empty list afterwards meaningful.
    for (int i = 0; i < 90; ++i) open_file(t.frame(), std::to_string(i).append(".txt"));
    EXPECT_TRUE(t.frame().files.is_open(109));
    std::string stop = t.expect_stop([&] { finish_run(t.frame(), 0); });
    EXPECT_EQ(stop, "End of program");
    EXPECT_FALSE(t.exists("run.err"));
    EXPECT_TRUE(t.frame().files.open_units().empty());
    EXPECT_NE(t.read_file("run.log").find("End of program at: "), std::string::npos);
}

// A warning for the screen stands in the log where it was given, and on
// standard error before the stop text of a normal end; a failed run ends
// with its error alone.
TEST(FinishRun, WarningsForTheScreenComeAtTheNormalEndOnly) {
    for (const bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "failed" : "normal");
        TestFrame t;
        t.use_control_file("PauseError No\n");
        t.open_run_files();
        // Trailing blanks are dropped from a screen warning. log_xml_line writes to the log only,
        // so it never reaches standard error.
        log_warning_for_screen(t.frame(), "WARNING one  ");
        log_xml_line(t.frame(), "WARNING in the log only");
        log_warning_for_screen(t.frame(), "WARNING two");
        const std::string stop = t.expect_stop([&] {
            // raise_error stops the run, so the finish_run after it runs only in the normal pass.
            if (failed) raise_error(t.frame(), 1001, "x.asc");
            finish_run(t.frame(), 0);
        });
        EXPECT_EQ(stop, failed ? kStopFailed : kStopNormal);
        EXPECT_EQ(t.err_text(), failed ? "" : "WARNING one\nWARNING two\n");
        EXPECT_NE(t.read_file("run.log").find("WARNING one\nWARNING in the log only\nWARNING two\n"),
                  std::string::npos);
    }
}

TEST(FinishRun, AFailedFlushEndsTheRunAsFailedAndKeepsTheErrorFile) {
    TestFrame t;
    t.use_control_file("PauseError No\n");
    t.open_run_files();
    int unit = open_file(t.frame(), "/dev/full", "UNKNOWN", "FORMATTED", "SEQUENTIAL", "WRITE");
    // The write goes into the stream's buffer without failing; the failure shows only when
    // finish_run flushes, and that turns the normal end into a failed one.
    std::fputs("lost data\n", t.frame().files.stream(unit));
    std::string stop = t.expect_stop([&] { finish_run(t.frame(), 0); });
    EXPECT_EQ(stop, "An error occurred - program stopped");
    EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR while closing file");
    EXPECT_TRUE(t.exists("run.err"));
}

TEST(FinishRun, ALogFooterThatCannotBeWrittenEndsTheRunAsFailed) {
    TestFrame t;
    t.use_control_file("PauseError No\n");
    RunFiles& f = t.frame().state.files;
    // The run files are not opened here. The error file is recreated by hand and the log is put on
    // /dev/full, so the log footer is what fails.
    f.error_unit = recreate_file(t.frame(), f.error_file);
    f.log_unit = open_file(t.frame(), "/dev/full", "UNKNOWN", "FORMATTED", "SEQUENTIAL", "WRITE");
    std::string stop = t.expect_stop([&] { finish_run(t.frame(), 0); });
    EXPECT_EQ(stop, "An error occurred - program stopped");
    EXPECT_TRUE(t.exists("run.err"));
    EXPECT_EQ(t.read_file("run.err").substr(0, 24), "ERROR while closing file");
}

// The catalogue's two lines of a failed close name no file: a third names
// the file, whichever path closed it. Each file here is a name of /dev/full,
// which takes no byte.
TEST(FinishRun, AFailedCloseNamesTheFile) {
    const struct {
        const char* name;
        const char* file;
        std::function<void(Frame&, int)> end;  // with the file open on its unit
        bool log;                               // the file is the run's log
    } cases[] = {
        {"flushed at the normal end", "out/grid.asc",
         [](Frame& frame, int unit) {
             std::fputs("lost data\n", frame.files.stream(unit));
             finish_run(frame, 0);
         },
         false},
        {"the log, closed at the normal end", "run1.log", [](Frame& frame, int) { finish_run(frame, 0); }, true},
        {"closed by its writer", "out/legend.inf",
         [](Frame& frame, int unit) {
             std::fputs("lost data\n", frame.files.stream(unit));
             close_unit(frame, unit, true);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame t;
        t.use_control_file("PauseError No\n");
        std::filesystem::create_directories(std::filesystem::path(t.dir()) / "out");
        std::filesystem::create_symlink("/dev/full", std::filesystem::path(t.dir()) / c.file);
        // A link under a real-looking name means the error text names that file, whichever path
        // closes it.
        RunFiles& f = t.frame().state.files;
        f.error_unit = recreate_file(t.frame(), f.error_file);
        const int unit = open_file(t.frame(), c.file, "UNKNOWN", "FORMATTED", "SEQUENTIAL", "WRITE");
        // As the log, the unit is closed by finish_run's log handling rather than as an ordinary
        // unit.
        if (c.log) f.log_unit = unit;
        EXPECT_EQ(t.expect_stop([&] { c.end(t.frame(), unit); }), kStopFailed);
        // The iostat number is the platform's ENOSPC, the error a write to /dev/full gives.
        EXPECT_EQ(t.read_file("run.err"), "ERROR while closing file\nERROR iostat:   " + std::to_string(ENOSPC) +
                                              "\nERROR check file: " + c.file + "\n");
    }
}

}  // namespace
}  // namespace kelvaro
