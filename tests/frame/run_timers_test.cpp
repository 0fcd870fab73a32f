/*
 * Checks how the run timers are set from the control file and how they move during a run. A timer
 * value is a double holding yyyymmdd, with the time of day after the point; 20100102.06 is 06:00
 * on that day. setup_run_timers reads TimStart and TimEnd, and also OptDelTimPrn and FacDelTimPrn
 * unless a step is handed over. It puts the start, simulation and read timers at TimStart, the end
 * timer on the day after TimEnd and the print timer one print step past the start, and it stops
 * the run with error lines on bad input. advance_timer moves one named timer, and walk_days
 * replays a day loop to show where prints and year ends fall.
 */
#include "frame/run_timers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "frame/calendar.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

std::string control(const std::string& items) { return "PauseError No\n" + items; }

// ---- set-up: timers and their checks ----------------------------------

struct SetupCase {
    const char* name;
    const char* items;
    const char* step;  // handed over as the main program does; nullptr: read "OptDelTimPrn"
    // Expected timers after setup. A TimEnd of 20101231 gives an end of 20110101, one day later,
    // and in every case here the reset timer lands on 1 January of the year after the start.
    double start, end, prn, reset;
    // Expected print_factor, which is stored even where the step ignores it, as OneMonth does with
    // 3.
    double factor;
};

TEST(RunTimers, SetupSetsEveryTimer) {
    // Worked cases. 45 days from 1 January is the 31 days of January plus 14, so 20100215. 30
    // hours from 20100101 is one day and 6 hours, so 20100102.06. 3652425 days is ten thousand
    // Gregorian years, which takes the print timer to 120100101. A decade from 11 February 2000
    // ends on the leap day, so the end timer is 20000301.
    const SetupCase cases[] = {
        {"year", "TimStart 20100101\nTimEnd 20101231\n", "OneYear", 20100101, 20110101, 20110101, 20110101, 1},
        {"one day run", "TimStart 20100315\nTimEnd 20100315\n", "OneDay", 20100315, 20100316, 20100316, 20110101, 1},
        {"decade to leap day", "TimStart 20000211\nTimEnd 20000229\n", "OneDecade", 20000211, 20000301, 20000221,
         20010101, 1},
        {"quarter from February", "TimStart 20100201\nTimEnd 20100630\n", "OneQuarter", 20100201, 20100701,
         20100501, 20110101, 1},
        {"month ignores the factor", "TimStart 20100101\nTimEnd 20100131\nFacDelTimPrn 3\n", "OneMonth", 20100101,
         20100201, 20100201, 20110101, 3},
        {"days across months", "TimStart 20100101\nTimEnd 20101231\nFacDelTimPrn 45\n", "OneDay", 20100101,
         20110101, 20100215, 20110101, 45},
        {"hours", "TimStart 20100101\nTimEnd 20100110\nFacDelTimPrn 30\n", "OneHour", 20100101, 20100111,
         20100102.06, 20110101, 30},
        {"largest factor: ten thousand years of days", "TimStart 20100101\nTimEnd 20101231\nFacDelTimPrn 3652425\n",
         "OneDay", 20100101, 20110101, 120100101, 20110101, 3652425},
        {"period", "TimStart 20100101\nTimEnd 20100420\n", "Period", 20100101, 20100421, 20100421, 20110101, 1},
        {"leap day 2000", "TimStart 20000229\nTimEnd 20000229\n", "OneDay", 20000229, 20000301, 20000301, 20010101,
         1},
        {"step read from the item", "TimStart 20100101\nTimEnd 20100131\nOptDelTimPrn OneMonth\n", nullptr,
         20100101, 20100201, 20100201, 20110101, 1},
    };
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestFrame t;
        t.use_control_file(control(c.items));
        std::optional<std::string> step;
        if (c.step) step = c.step;
        // The two true flags ask for the print and reset timers; the next test passes false for
        // both.
        setup_run_timers(t.frame(), true, true, step);
        const kelvaro::Frame& frame = t.frame();
        EXPECT_EQ(get_tim_start(frame), c.start);
        EXPECT_EQ(get_tim_sim(frame), c.start);
        EXPECT_EQ(get_tim_rd(frame), c.start);
        EXPECT_EQ(get_tim_end(frame), c.end);
        EXPECT_EQ(get_tim_prn(frame), c.prn);
        EXPECT_EQ(get_tim_reset(frame), c.reset);
        EXPECT_EQ(frame.timers.print_factor, c.factor);
    }
}

TEST(RunTimers, SetupWithoutPrintAndResetTimers) {
    testing::TestFrame t;
    t.use_control_file(control("TimStart 20100101\nTimEnd 20100105\n"));
    // With both flags false, the end timer is still set, the print timer stays at the start, the
    // reset timer stays 0 and no print step is stored.
    setup_run_timers(t.frame(), false, false);
    EXPECT_EQ(get_tim_end(t.frame()), 20100106);
    EXPECT_EQ(get_tim_prn(t.frame()), 20100101);
    EXPECT_EQ(get_tim_reset(t.frame()), 0);
    EXPECT_TRUE(t.frame().timers.print_step.empty());
}

struct FailureCase {
    const char* name;
    const char* items;
    const char* step;
    const char* line1;
    const char* line2;
    // Most failures write only two message lines, so the third line is expected empty unless a
    // case gives one.
    const char* line3 = "";
};

TEST(RunTimers, SetupFailuresStopTheRun) {
    // This is the second line for a malformed or impossible date; other failures expect a
    // different second line or none.
    const char* yyyymmdd = "ERROR time format: yyyymmdd";
    const FailureCase cases[] = {
        {"no start", "TimEnd 20101231\n", "OneYear", "ERROR unable to set time of start simulation", yyyymmdd},
        {"start after a tab", "TimStart\t20100101\nTimEnd 20101231\n", "OneYear",
         "ERROR unable to set time of start simulation", yyyymmdd,
         "ERROR line 2 separates item: TimStart from its value by a tab; write blanks between them"},
        {"end after a tab", "TimStart 20100101\nTimEnd\t20101231\n", "OneYear",
         "ERROR could not find item: TimEnd in controlfile", "",
         "ERROR line 3 separates item: TimEnd from its value by a tab; write blanks between them"},
        {"start no number", "TimStart 2010-01-01\nTimEnd 20101231\n", "OneYear",
         "ERROR unable to set time of start simulation", yyyymmdd},
        {"start of nine digits", "TimStart 201001011\nTimEnd 20101231\n", "OneYear",
         "ERROR unable to set time of start simulation", yyyymmdd},
        {"end no number", "TimStart 20100101\nTimEnd end\n", "OneYear", "ERROR unable to set time of end simulation",
         yyyymmdd},
        {"no end", "TimStart 20100101\n", "OneYear", "ERROR could not find item: TimEnd in controlfile", ""},
        {"before 1900", "TimStart 18991231\nTimEnd 20101231\n", "OneDay",
         "ERROR Start or end of simulation before 01-Jan-1900", yyyymmdd},
        {"month 13", "TimStart 20101301\nTimEnd 20101231\n", "OneDay",
         "ERROR Month in start or end of simulation is greater than 12", yyyymmdd},
        {"end month 13", "TimStart 20100101\nTimEnd 20101331\n", "OneDay",
         "ERROR Month in start or end of simulation is greater than 12", yyyymmdd},
        {"29 Feb 2010", "TimStart 20100229\nTimEnd 20101231\n", "OneDay",
         "ERROR Day in start or end of simulation is greater length of month", yyyymmdd},
        {"29 Feb 1900", "TimStart 19000229\nTimEnd 19001231\n", "OneDay",
         "ERROR Day in start or end of simulation is greater length of month", yyyymmdd},
        {"31 April", "TimStart 20100101\nTimEnd 20100431\n", "OneDay",
         "ERROR Day in start or end of simulation is greater length of month", yyyymmdd},
        {"month 0", "TimStart 20100001\nTimEnd 20101231\n", "OneDay",
         "ERROR Month in start or end of simulation is less than 1", yyyymmdd},
        {"day 0", "TimStart 20100100\nTimEnd 20101231\n", "OneDay",
         "ERROR Day in start or end of simulation is less than 1", yyyymmdd},
        {"end before start", "TimStart 20100102\nTimEnd 20100101\n", "OneDay",
         "ERROR End of simulation is before start of simulation", ""},
        {"unknown step", "TimStart 20100101\nTimEnd 20101231\n", "OneWeek", "ERROR Wrong OptDelTimPrn given",
         "ERROR programming error"},
        {"year ends 30 Dec", "TimStart 20100101\nTimEnd 20101230\n", "OneYear",
         "ERROR Mismatch between end of simulation and OptDelTimPrn", "ERROR Check OptDelTimPrn or TimEnd"},
        {"year starts 2 Jan", "TimStart 20100102\nTimEnd 20101231\n", "OneYear",
         "ERROR Mismatch between start of simulation and OptDelTimPrn", "ERROR Check OptDelTimPrn or TimStart"},
        {"decade starts 12th", "TimStart 20100112\nTimEnd 20100131\n", "OneDecade",
         "ERROR Mismatch between start of simulation and OptDelTimPrn", "ERROR Check OptDelTimPrn or TimStart"},
        {"decade ends 28 Feb of a leap year", "TimStart 20000211\nTimEnd 20000228\n", "OneDecade",
         "ERROR Mismatch between end of simulation and OptDelTimPrn", "ERROR Check OptDelTimPrn or TimEnd"},
        {"month starts 2nd", "TimStart 20100102\nTimEnd 20100131\n", "OneMonth",
         "ERROR Mismatch between start of simulation and OptDelTimPrn", "ERROR Check OptDelTimPrn or TimStart"},
        {"month ends 30 Jan", "TimStart 20100101\nTimEnd 20100130\n", "OneMonth",
         "ERROR Mismatch between end of simulation and OptDelTimPrn", "ERROR Check OptDelTimPrn or TimEnd"},
        {"quarter ends in May", "TimStart 20100201\nTimEnd 20100531\n", "OneQuarter",
         "ERROR Mismatch between end of simulation and OptDelTimPrn", "ERROR Check OptDelTimPrn or TimEnd"},
        {"factor 0", "TimStart 20100101\nTimEnd 20101231\nFacDelTimPrn 0\n", "OneDay",
         "ERROR value (FacDelTimPrn) should be a whole number of at least 1", ""},
        {"factor negative", "TimStart 20100101\nTimEnd 20101231\nFacDelTimPrn -1\n", "OneDay",
         "ERROR value (FacDelTimPrn) should be a whole number of at least 1", ""},
        {"factor fraction", "TimStart 20100101\nTimEnd 20101231\nFacDelTimPrn 1.5\n", "OneHour",
         "ERROR value (FacDelTimPrn) should be a whole number of at least 1", ""},
        {"days past any run", "TimStart 20100101\nTimEnd 20101231\nOptDelTimPrn OneDay\nFacDelTimPrn 1e300\n", nullptr,
         "ERROR value (FacDelTimPrn) moves the print time beyond any run", ""},
        {"hours past any run", "TimStart 20100101\nTimEnd 20101231\nFacDelTimPrn 87658201\n", "OneHour",
         "ERROR value (FacDelTimPrn) moves the print time beyond any run", ""},
        {"factor no number", "TimStart 20100101\nTimEnd 20101231\nFacDelTimPrn two\n", "OneDay",
         "ERROR During internal read, item is not a number: FacDelTimPrn", "ERROR iostat: 5010"},
        {"step item outside its options", "TimStart 20100101\nTimEnd 20101231\nOptDelTimPrn OneWeek\n", nullptr,
         "item: OptDelTimPrn should have one of the following options: OneHour OneDay OneDecade OneMonth "
         "OneQuarter OneYear Period",
         ""},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestFrame t;
        t.use_control_file(control(c.items));
        // The run files are opened so that the first error line can be looked up in run.err
        // afterwards.
        t.open_run_files();
        std::optional<std::string> step;
        if (c.step) step = c.step;
        // The call is expected to stop the run, and expect_stop hands back the stop code.
        std::string stop = t.expect_stop([&] { setup_run_timers(t.frame(), true, true, step); });
        EXPECT_EQ(stop, kStopFailed);
        EXPECT_TRUE(t.frame().errors.error_flag);
        EXPECT_EQ(t.frame().errors.message_lines[0], c.line1);
        EXPECT_EQ(t.frame().errors.message_lines[1], c.line2);
        EXPECT_EQ(t.frame().errors.message_lines[2], c.line3);
        std::string error_file = t.read_file("run.err");
        EXPECT_NE(error_file.find(c.line1), std::string::npos) << error_file;
    }
}

// A factor handed over as an argument is checked like one read from FacDelTimPrn, so 0 stops the
// run.
TEST(RunTimers, GivenFactorIsCheckedToo) {
    testing::TestFrame t;
    t.use_control_file(control("TimStart 20100101\nTimEnd 20101231\n"));
    t.open_run_files();
    t.expect_stop([&] { setup_run_timers(t.frame(), true, true, std::string("OneDay"), 0.0); });
    EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR value (FacDelTimPrn) should be a whole number of at least 1");
}

// In run mode 2 the run must start on 14 April, end on 28 March and span at least 8 years.
// 2000-04-14 to 2007-03-28 falls a year short.
TEST(RunTimers, HydrologicalYearChecksInRunModeTwo) {
    struct Case {
        const char* items;
        const char* line1;
        const char* line2;
    };
    const Case cases[] = {
        {"TimStart 20000415\nTimEnd 20100328\n", "ERROR no hydrological year selected",
         "ERROR start of simulation should be 14th of April"},
        {"TimStart 20000414\nTimEnd 20100327\n", "ERROR no hydrological year selected",
         "ERROR end of simulation should be 28th of March"},
        {"TimStart 20000414\nTimEnd 20070328\n", "ERROR simulation period is too short",
         "ERROR simulation period should be at least 8 years"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        testing::TestFrame t;
        t.use_control_file(control(c.items));
        t.open_run_files();
        t.frame().state.run_mode = 2;
        t.expect_stop([&] { setup_run_timers(t.frame(), true, true, std::string("Period")); });
        EXPECT_EQ(t.frame().errors.message_lines[0], c.line1);
        EXPECT_EQ(t.frame().errors.message_lines[1], c.line2);
    }
    // 2000-04-14 to 2008-03-28 passes, and with Period the print timer moves to the day after
    // TimEnd, 20080329.
    testing::TestFrame t;
    t.use_control_file(control("TimStart 20000414\nTimEnd 20080328\n"));
    t.frame().state.run_mode = 2;
    setup_run_timers(t.frame(), true, true, std::string("Period"));
    EXPECT_EQ(get_tim_prn(t.frame()), 20080329);
}

// ---- advancing a timer ----------------------------------------------------

TEST(RunTimers, AdvanceTimer) {
    // A decade from the 21st goes to the 1st of the next month, which is 8 days in February 2010
    // and 9 in February 2000. A month keeps the day number, so one month after 31 January is
    // 20100231. Decades and months ignore the factor. An unknown step such as OneWeek leaves the
    // time unchanged.
    struct Case {
        double from;
        const char* step;
        std::optional<double> factor;
        double to;
    };
    const Case cases[] = {
        {20100131, "OneDay", std::nullopt, 20100201},
        {20101231, "OneDay", std::nullopt, 20110101},
        {20000228, "OneDay", std::nullopt, 20000229},
        {20100101, "OneDay", 45.0, 20100215},
        {20100120, "OneDay", 70.0, 20100331},  // through February
        {20001201, "OneDay", 100.0, 20010311},  // through a year end
        {20100101, "OneHour", 30.0, 20100102.06},
        {20100101.2359, "OneMinute", std::nullopt, 20100102},
        {20101231.235959, "OneSecond", std::nullopt, 20110101},
        {20100111, "OneDecade", std::nullopt, 20100121},
        {20100221, "OneDecade", std::nullopt, 20100301},  // 8 days
        {20000221, "OneDecade", std::nullopt, 20000301},  // 9 days
        {20101221, "OneDecade", 5.0, 20110101},           // no factor on decades
        {20101215, "OneMonth", std::nullopt, 20110115},
        {20100131, "OneMonth", std::nullopt, 20100231},  // no clamping
        {20100101, "OneMonth", 3.0, 20100201},
        {20101101, "OneQuarter", std::nullopt, 20110201},
        {20100101, "OneYear", std::nullopt, 20110101},
        {20100101, "OneWeek", std::nullopt, 20100101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " " << c.step);
        testing::TestFrame t;
        t.frame().timers.tim_sim = c.from;
        advance_timer(t.frame(), "TimSim", c.step, c.factor);
        EXPECT_EQ(get_tim_sim(t.frame()), c.to);
    }
}

// Period moves the print timer to tim_end, and a given value sets the read timer directly without
// a step. Neither the TimStart call nor the unknown name changes tim_start, which stays 0.
TEST(RunTimers, AdvanceTimerByNameAndValue) {
    testing::TestFrame t;
    RunTimers& timers = t.frame().timers;
    timers.tim_end = 20100421;
    advance_timer(t.frame(), "TimPrn", "Period");
    EXPECT_EQ(timers.tim_prn, 20100421);
    advance_timer(t.frame(), "TimRd", {}, std::nullopt, 20100101.0 + 0.06);
    EXPECT_EQ(timers.tim_rd, 20100101.06);
    timers.tim_reset = 20110101;
    advance_timer(t.frame(), "TimReset", "OneYear");
    EXPECT_EQ(timers.tim_reset, 20120101);
    advance_timer(t.frame(), "TimStart", "OneYear");
    advance_timer(t.frame(), "TimFoo", "OneDay");
    EXPECT_EQ(timers.tim_start, 0);
}

// ---- print times and year ends as the day loop meets them -----------------

struct Placement {
    // Simulation times at which the loop printed.
    std::vector<double> prints;
    // Simulation times at which the loop reached the reset timer.
    std::vector<double> year_ends;
};

// Steps the simulation timer one day at a time until it reaches the end timer, taking at least one
// step. After each step it records a print once the time has reached the print timer, then moves
// that timer by its step and factor. It records a year end once the time has reached the reset
// timer, then moves that timer one year. Prints are checked before year ends, and both checks use
// >=, so a time landing exactly on a timer counts.
Placement walk_days(Frame& frame) {
    Placement p;
    do {
        advance_timer(frame, "TimSim", "OneDay", 1.0);
        if (compare_time_values(get_tim_sim(frame), get_tim_prn(frame)) >= 0) {
            p.prints.push_back(get_tim_sim(frame));
            advance_timer(frame, "TimPrn", frame.timers.print_step, frame.timers.print_factor);
        }
        if (compare_time_values(get_tim_sim(frame), get_tim_reset(frame)) >= 0) {
            p.year_ends.push_back(get_tim_sim(frame));
            advance_timer(frame, "TimReset", "OneYear");
        }
    } while (compare_time_values(get_tim_sim(frame), get_tim_end(frame)) < 0);
    return p;
}

TEST(RunTimers, PrintTimesAndYearEnds) {
    struct Case {
        const char* name;
        const char* items;
        const char* step;
        std::vector<double> prints;
        std::vector<double> year_ends;
    };
    // In the days case the end timer is 20110103, so the last print falls on it. With a print
    // every 45 days the last print is 20101227, because the next would pass the end, so no print
    // falls on the year end.
    const Case cases[] = {
        {"days", "TimStart 20101230\nTimEnd 20110102\n", "OneDay", {20101231, 20110101, 20110102, 20110103},
         {20110101}},
        {"every 45 days", "TimStart 20100101\nTimEnd 20101231\nFacDelTimPrn 45\n", "OneDay",
         {20100215, 20100401, 20100516, 20100630, 20100814, 20100928, 20101112, 20101227},
         {20110101}},
        {"decades of a leap February", "TimStart 20000201\nTimEnd 20000331\n", "OneDecade",
         {20000211, 20000221, 20000301, 20000311, 20000321, 20000401},
         {}},
        {"months over a year end", "TimStart 20101101\nTimEnd 20110228\n", "OneMonth",
         {20101201, 20110101, 20110201, 20110301},
         {20110101}},
        {"years", "TimStart 20080101\nTimEnd 20101231\n", "OneYear", {20090101, 20100101, 20110101},
         {20090101, 20100101, 20110101}},
        {"year end mid run", "TimStart 20100701\nTimEnd 20110630\n", "OneMonth",
         {20100801, 20100901, 20101001, 20101101, 20101201, 20110101, 20110201, 20110301, 20110401, 20110501,
          20110601, 20110701},
         {20110101}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestFrame t;
        t.use_control_file(control(c.items));
        setup_run_timers(t.frame(), true, true, std::string(c.step));
        Placement p = walk_days(t.frame());
        EXPECT_EQ(p.prints, c.prints);
        EXPECT_EQ(p.year_ends, c.year_ends);
        // The loop stops exactly on the end timer, never past it.
        EXPECT_EQ(get_tim_sim(t.frame()), get_tim_end(t.frame()));
    }
}

TEST(RunTimers, YearEndsThatAreNoPrintTimes) {
    struct Case {
        const char* name;
        const char* items;
        const char* step;
        bool aligned;
    };
    // Printing every 2 days over 2010 misses the year end, which comes 365 days on, an odd count.
    // Ending on 30 December meets no year end at all, which counts as aligned. Every 5 days fits
    // 2010 and 2011, which end after 365 and 730 days, but 2012 adds 366 days to reach 1096. A
    // year of 8760 hours is 182.5 steps of 48 hours. A two-year Period prints only at the end.
    const Case cases[] = {
        {"days", "TimStart 20100101\nTimEnd 20121231\n", "OneDay", true},
        {"decades", "TimStart 20100101\nTimEnd 20121231\n", "OneDecade", true},
        {"months from mid year", "TimStart 20100701\nTimEnd 20120630\n", "OneMonth", true},
        {"quarters", "TimStart 20100101\nTimEnd 20111231\n", "OneQuarter", true},
        {"years", "TimStart 20100101\nTimEnd 20121231\n", "OneYear", true},
        {"every 2 days", "TimStart 20100101\nTimEnd 20101231\nFacDelTimPrn 2\n", "OneDay", false},
        {"every 45 days", "TimStart 20100101\nTimEnd 20101231\nFacDelTimPrn 45\n", "OneDay", false},
        {"every 2 days, no year end", "TimStart 20100101\nTimEnd 20101230\nFacDelTimPrn 2\n", "OneDay", true},
        {"every 5 days, two common years", "TimStart 20100101\nTimEnd 20111231\nFacDelTimPrn 5\n", "OneDay", true},
        {"every 5 days, then a leap year", "TimStart 20100101\nTimEnd 20121231\nFacDelTimPrn 5\n", "OneDay",
         false},
        {"every 365 days, one year", "TimStart 20100101\nTimEnd 20101231\nFacDelTimPrn 365\n", "OneDay", true},
        {"every 48 hours", "TimStart 20100101\nTimEnd 20101231\nFacDelTimPrn 48\n", "OneHour", false},
        {"period of one year", "TimStart 20100101\nTimEnd 20101231\n", "Period", true},
        {"period of two years", "TimStart 20100101\nTimEnd 20111231\n", "Period", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TestFrame t;
        t.use_control_file(control(c.items));
        setup_run_timers(t.frame(), true, true, std::string(c.step));
        EXPECT_EQ(year_ends_are_print_times(t.frame()), c.aligned);
        // The answer agrees with the days as the loop meets them.
        const Placement p = walk_days(t.frame());
        // With no year end met, this stays true, which agrees with an aligned answer.
        bool every_year_end_printed = true;
        for (double y : p.year_ends) {
            every_year_end_printed = every_year_end_printed &&
                                     std::find(p.prints.begin(), p.prints.end(), y) != p.prints.end();
        }
        EXPECT_EQ(every_year_end_printed, c.aligned);
    }
}

// ---- the model step items ---------------------------------------------------

TEST(RunTimers, ModelTimeStepItems) {
    // When the items are missing, the model step is OneDay with factor 1.
    struct Case {
        const char* items;
        const char* step;
        double factor;
    };
    const Case cases[] = {
        {"TimStart 20100101\n", "OneDay", 1.0},
        {"OptDelTimMdl OneHour\nFacDelTimMdl 2\n", "OneHour", 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        testing::TestFrame t;
        t.use_control_file(control(c.items));
        EXPECT_EQ(get_model_time_step(t.frame()), c.step);
        EXPECT_EQ(get_model_time_factor(t.frame()), c.factor);
    }
}

// OptDelTimMdl accepts only OneSecond, OneHour and OneDay, so OneMonth stops the run.
TEST(RunTimers, ModelTimeStepOutsideItsOptions) {
    testing::TestFrame t;
    t.use_control_file(control("OptDelTimMdl OneMonth\n"));
    t.open_run_files();
    t.expect_stop([&] { get_model_time_step(t.frame()); });
    EXPECT_EQ(t.frame().errors.message_lines[0],
              "item: OptDelTimMdl should have one of the following options: OneSecond OneHour OneDay");
}

}  // namespace
}  // namespace kelvaro
