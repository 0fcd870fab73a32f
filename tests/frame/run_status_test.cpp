/*
 * Tests show_run_status, which writes to an in-memory screen and reads a clock that each test can
 * set. Action 1 draws the banner, records the clock's second of the day as the run's start and
 * shows the directory and run ID. Action 2 writes the simulation time. Action 4 writes the end
 * lines, with the run time counted from the start that action 1 recorded.
 */
#include "frame/run_status.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

TEST(RunStatus, Banner) {
    testing::TestFrame t;
    // The clock reads 09:05:07, so action 1 must record 9*3600 + 5*60 + 7 = 32707 as the start
    // second.
    t.clock().set({2026, 12, 14, 9, 5, 7});
    // The blanks around the directory and the run ID are expected to be trimmed away in rows 19
    // and 20.
    t.frame().state.files.run_directory = "  /data/runs/polder ";
    t.frame().state.files.run_id = " polder_2010";
    show_run_status(t.frame(), 1);
    MemoryScreen& s = t.screen();

    EXPECT_EQ(t.frame().status.start_second, 9 * 3600 + 5 * 60 + 7);
    // Every banner row from 1 to 15 is at most 60 characters long, is not empty and starts with a
    // blank.
    for (int row = 1; row <= 15; ++row) {
        SCOPED_TRACE(row);
        EXPECT_LE(s.row(row).size(), 60u);
        ASSERT_FALSE(s.row(row).empty());
        EXPECT_EQ(s.row(row)[0], ' ');
    }
    // Rows 1-7 draw the name in "#" on blanks; the letters K and O mark the ends.
    for (int row = 1; row <= 7; ++row) {
        EXPECT_EQ(s.row(row).find_first_not_of(" #"), std::string::npos) << s.row(row);
    }
    EXPECT_EQ(s.row(1), "   #    #  ######  #       #    #    ##    #####    ####");
    EXPECT_EQ(s.row(7), "   #    #  ######  ######    ##    #    #  #    #   ####");
    // One blank plus 59 dashes gives exactly the 60-character limit.
    const std::string rule = " " + std::string(59, '-');
    EXPECT_EQ(s.row(8), rule);
    EXPECT_EQ(s.row(10), rule);
    EXPECT_EQ(s.row(15), rule);
    EXPECT_EQ(s.row(9), " KELVARO crop damage model, version " + t.frame().state.identity.version);
    EXPECT_EQ(s.row(19), " Working directory  : /data/runs/polder");
    EXPECT_EQ(s.row(20), " Run ID             : polder_2010");
}

TEST(RunStatus, ProgressRowShowsMinutesNotSeconds) {
    testing::TestFrame t;
    // 20100315.123045 stands for 2010-03-15 12:30:45. Row 21 drops the seconds, while
    // shown.date_time keeps the full value.
    t.frame().timers.tim_sim = 20100315.123045;
    show_run_status(t.frame(), 2);
    EXPECT_EQ(t.screen().row(21), " Time of simulation : 2010-03-15 12:30");
    EXPECT_EQ(t.frame().status.shown.date_time, 20100315.123045);
}

TEST(RunStatus, RunTime) {
    struct Case {
        const char* name;
        LocalTime start, end;
        const char* row23;
    };
    // The run time is measured from the clock at action 1 to the clock at action 4. From 23:59:00
    // to 00:01:30 is 150 s, shown as 2 minutes and 30 seconds. 1000 minutes overflows the
    // three-digit field and shows as ***. A day and a minute shows only the minute.
    const Case cases[] = {
        {"125 seconds", {2026, 1, 1, 10, 0, 0}, {2026, 1, 1, 10, 2, 5},
         " The run time was   2 minutes and  5 seconds"},
        {"no time", {2026, 1, 1, 10, 0, 0}, {2026, 1, 1, 10, 0, 0}, " The run time was   0 minutes and  0 seconds"},
        {"across midnight", {2026, 1, 1, 23, 59, 0}, {2026, 1, 2, 0, 1, 30},
         " The run time was   2 minutes and 30 seconds"},
        {"1000 minutes", {2026, 1, 1, 0, 0, 0}, {2026, 1, 1, 16, 40, 0},
         " The run time was *** minutes and  0 seconds"},
        {"999 minutes", {2026, 1, 1, 0, 0, 0}, {2026, 1, 1, 16, 39, 59},
         " The run time was 999 minutes and 59 seconds"},
        {"a day and a minute shows the minute", {2026, 1, 1, 10, 0, 0}, {2026, 1, 2, 10, 1, 0},
         " The run time was   1 minutes and  0 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestFrame t;
        t.clock().set(c.start);
        show_run_status(t.frame(), 1);
        show_run_status(t.frame(), 2);
        t.clock().set(c.end);
        show_run_status(t.frame(), 4);
        // Row 21 is expected to be blank after action 4, even though action 2 was called before
        // it.
        EXPECT_EQ(t.screen().row(21), "");
        EXPECT_EQ(t.screen().row(22), " End of Program");
        EXPECT_EQ(t.screen().row(23), c.row23);
    }
}

TEST(RunStatus, OtherActionsDoNothing) {
    testing::TestFrame t;
    // Actions 0, 3 and 5 must leave the written record of the screen empty.
    for (int action : {0, 3, 5}) show_run_status(t.frame(), action);
    EXPECT_TRUE(t.screen().written.empty());
}

}  // namespace
}  // namespace kelvaro
