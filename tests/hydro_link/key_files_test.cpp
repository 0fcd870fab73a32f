/*
 * Checks how area key files, link key files and the timer files they name are read into a
 * HydroLinkState, and what a run reports when that input is bad. The helpers build key-file text
 * in memory: count_line pads a label and value, key_text lays out the name lines, passed-over
 * lines, MODE, NUMVAR, variable lines and NUMID list, and simple_key fills that layout with one
 * variable. Each case makes a fresh TestFrame and HydroLinkState and writes its files. It calls
 * read_area_key_file or read_link_key_file before read_timer_file, because the timer path comes
 * from the key description read first. Cases that expect a stop set "PauseError No" and open the
 * run files, then compare run.err or the frame's error lines.
 */
#include "hydro_link/key_files.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/run_timers.hpp"
#include "hydro_link/hydro_link_state.hpp"
#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

using testing::TestFrame;

// Directory of the fixture files; KELVARO_FIXTURES has to expand to something std::string can be
// built from, such as a string literal.
const std::string kFixtures = std::string(KELVARO_FIXTURES) + "/hydro_link";

// Gives the "LABEL = value" form the reader parses for MODE, NUMVAR and NUMID: the label is
// left-justified in 12 columns and the value right-aligned in 10. For example, ("NUMVAR", "3")
// gives "NUMVAR", six blanks, "=", nine blanks and "3".
std::string count_line(const char* label, std::string_view value) {
    char buf[64];
    // The ".*" precision bounds the copy to value.size(), because a string_view need not end in a
    // NUL. Text beyond the 64-byte buffer is cut off by snprintf.
    std::snprintf(buf, sizeof buf, "%-12s=%10.*s", label, static_cast<int>(value.size()), value.data());
    return buf;
}

// A key file without comment lines: the two name lines, the mode, the
// variable lines and the lines of the unit or link list.
std::string key_text(std::string_view data_line, std::string_view timer_line, std::string_view mode,
                     const std::vector<std::string>& variables, const std::vector<std::string>& list) {
    // The two "skip" lines after the name lines, and those further on, hold places the reader
    // passes over; their text is never checked.
    std::string s = std::string(data_line) + "\n" + std::string(timer_line) + "\nskip\nskip\n";
    s += count_line("MODE", mode) + "\nskip\n";
    // NUMVAR and NUMID below are taken from the vector sizes, so the counts always agree with the
    // lines written. A file whose list ends early has to be made by cutting the returned text.
    s += count_line("NUMVAR", std::to_string(variables.size())) + "\nskip\nskip\n";
    for (const auto& v : variables) s += v + "\n";
    // A line the reader passes over separates the variable lines from the NUMID count.
    s += "skip\n" + count_line("NUMID", std::to_string(list.size())) + "\nskip\nskip\n";
    for (const auto& l : list) s += l + "\n";
    return s;
}

// One Hgw variable, mode 1, data file r.bda and the given timer name. The default list holds the
// single unit 1.
std::string simple_key(std::string_view timer_name, const std::vector<std::string>& ids = {"1"}) {
    return key_text("FILE        = r.bda", "TIMER       = " + std::string(timer_name), "1",
                    {"Hgw                 m     groundwater level"}, ids);
}

// Steps at 00:00 of every day from 1 January 2005 to 31 March 2005 (90 steps).
std::string daily_steps_2005() {
    // Day d written as "d.0  2005" is d days after 1 January, so step n falls on day n-1. For
    // example, 1 March is day 59 (31 + 28), which is step 60.
    std::string s;
    for (int d = 0; d < 90; ++d) s += std::to_string(d) + ".0  2005\n";
    return s;
}

// Reads the svat fixture, whose list holds units 1, 7, 3 and 7.
TEST(KeyFile, ReadsVariablesUnitsAndItsTimerFile) {
    TestFrame t;
    HydroLinkState link;
    kelvaro::Frame& frame = t.frame();
    // With a base name given, the reader adds ".key": the screen then names "svat.key".
    read_area_key_file(frame, link, kSvatDomain, kFixtures + "/svat");

    const KeyDescription& key = link.key_description(kSvatDomain);
    EXPECT_TRUE(key.complete);
    EXPECT_EQ(key.label, "SV");
    EXPECT_EQ(key.data_file, kFixtures + "/svat.bda");
    // The timer name is stored without an extension; ".tim" is added only when that file is read.
    EXPECT_EQ(key.timer_file, kFixtures + "/svat");
    EXPECT_EQ(key.nvar, 3);
    EXPECT_EQ(key.names, (std::vector<std::string>{"Hgw", "Tact", "Psgw"}));
    EXPECT_EQ(key.units, (std::vector<std::string>{"m", "mm", "mm"}));
    EXPECT_EQ(key.descriptions, (std::vector<std::string>{"groundwater level", "actual transpiration",
                                                          "sprinkling from groundwater"}));
    // Trailing blanks are ignored but case is not: the lookup returns the 1-based index of the
    // name, or 0 when no name matches.
    EXPECT_EQ(key.find_name("Tact  "), 2);
    EXPECT_EQ(key.find_name("tact"), 0);
    EXPECT_EQ(key.nid, 4);
    // The ids keep file order and duplicates, so nid is 4 with 7 counted twice.
    EXPECT_EQ(key.ids, (std::vector<int>{1, 7, 3, 7}));
    EXPECT_EQ(get_min_unit_number(link, kSvatDomain), 1);
    EXPECT_EQ(get_max_unit_number(link, kSvatDomain), 7);
    // For a domain number with nothing read, the minimum is 0.
    EXPECT_EQ(get_min_unit_number(link, 4), 0);
    const PresenceMask& mask = link.presence_mask(kSvatDomain);
    // The mask holds exactly the distinct ids 1, 3 and 7; every number from 0 to 8 is checked.
    for (int n = 0; n <= 8; ++n) EXPECT_EQ(mask.contains(n), n == 1 || n == 3 || n == 7) << n;
    EXPECT_EQ(t.screen().row(23), " Subprocess         : done");
    ASSERT_GE(t.screen().written.size(), 2u);
    // The next-to-last screen write names the file being read; the last one is the "done" status
    // on row 23.
    EXPECT_EQ(t.screen().written[t.screen().written.size() - 2].second,
              " Subprocess         : reading \"svat.key\"");

    // Without a search the run takes every step.
    read_timer_file(frame, link, kSvatDomain, false);
    const TimeTable& table = link.time_table(kSvatDomain);
    // Without a search, first is 1, last is count and the current step starts at first.
    EXPECT_TRUE(table.copied);
    EXPECT_EQ(table.count, 3);
    EXPECT_EQ(table.first, 1);
    EXPECT_EQ(table.last, 3);
    EXPECT_EQ(table.current_step, 1);
    EXPECT_EQ(table.step(1).text, "2005-01-01 00:00:00");
    // The half-day offset appears as 12:00:00 in the step text; step() indexes from 1.
    EXPECT_EQ(table.step(2).text, "2005-02-01 12:00:00");
    EXPECT_EQ(table.step(3).text, "2005-03-01 00:00:00");
    EXPECT_EQ(t.screen().written[t.screen().written.size() - 2].second,
              " Subprocess         : reading \"svat.tim\"");
}

TEST(KeyFile, NamesFollowTheKeyFileDirectory) {
    // The item names a file with a backslash and ".key" already; the key file
    // has no comment lines and a timer name line without the blank after "=".
    TestFrame t;
    HydroLinkState link;
    // With no base name passed, the path comes from the control-file item "key".
    t.use_control_file("key  model\\svat.key\n");
    // ".key" is added even though the name already ends in it, so the file read is
    // model/svat.key.key. The timer line has no blank after "=".
    t.write_file("model/svat.key.key", key_text("FILE        = /abs/r.bda", "TIMER       =xsteps", "1",
                                                 {"Hgw                 m     groundwater level"}, {"4"}));
    // This file sits under model/, so the backslash path built from the key file's directory must
    // resolve there.
    t.write_file("model/steps.tim", "0.0 2005\n");
    kelvaro::Frame& frame = t.frame();
    read_area_key_file(frame, link, kSvatDomain);
    const KeyDescription& key = link.key_description(kSvatDomain);
    // The key file's directory is put before the data name as plain text, even when that name
    // starts with "/".
    EXPECT_EQ(key.data_file, "model\\/abs/r.bda");
    // The single character right after "=" is dropped whatever it is: "=xsteps" gives "steps".
    EXPECT_EQ(key.timer_file, "model\\steps");
    read_timer_file(frame, link, kSvatDomain, false);
    EXPECT_EQ(link.time_table(kSvatDomain).count, 1);
}

TEST(KeyFile, RangesByDomainAndEmptyList) {
    TestFrame t;
    HydroLinkState link;
    kelvaro::Frame& frame = t.frame();
    // No variables and an empty unit list must still read as complete input.
    t.write_file("sw.key", key_text("FILE        = sw.bda", "TIMER       = sw", "1", {}, {}));
    // The unsorted list with a negative id shows that the range does not depend on order or sign.
    t.write_file("vg.key", key_text("FILE        = vg.bda", "TIMER       = vg", "1", {}, {"12", "-5", "8"}));
    read_area_key_file(frame, link, kSurfaceWaterDomain, "sw");
    read_area_key_file(frame, link, kVgDomain, "vg");

    const KeyDescription& sw = link.key_description(kSurfaceWaterDomain);
    EXPECT_EQ(sw.label, "SW");
    EXPECT_EQ(sw.data_file, "sw.bda");
    EXPECT_EQ(sw.nvar, 0);
    EXPECT_TRUE(sw.ids.empty());
    // The surface-water range belongs to its own set-up; the key file gives
    // the first and last numbers only.
    EXPECT_EQ(get_first_sw_number(link), 999999);
    EXPECT_EQ(get_last_sw_number(link), -999999);
    // An empty list gives 0 for both ends rather than the surface-water seeds shown above.
    EXPECT_EQ(get_min_unit_number(link, kSurfaceWaterDomain), 0);
    EXPECT_EQ(get_max_unit_number(link, kSurfaceWaterDomain), 0);
    EXPECT_TRUE(link.presence_mask(kSurfaceWaterDomain).empty());

    EXPECT_EQ(link.key_description(kVgDomain).label, "VG");
    EXPECT_EQ(get_min_unit_number(link, kVgDomain), -5);
    EXPECT_EQ(get_max_unit_number(link, kVgDomain), 12);
}

TEST(KeyFile, UnitNumbersAboveTheSeedKeepTheirRange) {
    TestFrame t;
    HydroLinkState link;
    kelvaro::Frame& frame = t.frame();
    // Both ids exceed 999999, so the minimum of 1500000 must come from the list, not from a
    // starting value.
    t.write_file("big.key", simple_key("big", {"2000000000", "1500000"}));
    read_area_key_file(frame, link, kSvatDomain, "big");
    EXPECT_EQ(get_min_unit_number(link, kSvatDomain), 1500000);
    EXPECT_EQ(get_max_unit_number(link, kSvatDomain), 2000000000);
    // Membership holds for a single large id, and its neighbour 1999999999 stays absent.
    EXPECT_TRUE(link.presence_mask(kSvatDomain).contains(2000000000));
    EXPECT_FALSE(link.presence_mask(kSvatDomain).contains(1999999999));
}

TEST(KeyFile, ModeOtherThanPeriodStops) {
    TestFrame t;
    HydroLinkState link;
    t.use_control_file("PauseError No\n");
    t.open_run_files();
    // Mode "2" is read, but only period mode is accepted: the run stops and names the key file by
    // its full name.
    t.write_file("k.key", key_text("FILE        = r.bda", "TIMER       = r", "2", {}, {}));
    t.expect_stop([&] { read_area_key_file(t.frame(), link, kSvatDomain, "k"); });
    EXPECT_EQ(t.read_file("run.err"), "ERROR key-file must be in period modus\nERROR check key-file: k.key\n");
}

TEST(LinkKeyFile, ReadsLinksAndTheirTypes) {
    TestFrame t;
    HydroLinkState link;
    // The control item key_swlnk gives the base name; the label becomes "SWLNK".
    t.use_control_file("key_swlnk  links\n");
    t.write_file("links.key", key_text("FILE        = l.bda", "TIMER       = l", "1",
                                       {"Qlink               m3    link discharge"},
                                       {"1 10 11 goto", " 2, 11, 12, rvbw", "3 12 13 rvfw  ", "4 13 14 weir"}));
    kelvaro::Frame& frame = t.frame();
    read_link_key_file(frame, link);
    const LinkKeyDescription& key = link.link_key_description;
    EXPECT_TRUE(key.complete);
    EXPECT_EQ(key.label, "SWLNK");
    EXPECT_EQ(key.names, std::vector<std::string>{"Qlink"});
    ASSERT_EQ(key.links.size(), 4u);
    // Each row holds number, type, from unit and to unit. With these words goto gives 1, rvbw 2,
    // rvfw 3 and weir 0.
    const int expected[][4] = {{1, 1, 10, 11}, {2, 2, 11, 12}, {3, 3, 12, 13}, {4, 0, 13, 14}};
    for (int i = 0; i < 4; ++i) {
        const SurfaceWaterLink& l = key.links[static_cast<std::size_t>(i)];
        EXPECT_EQ(l.number, expected[i][0]);
        EXPECT_EQ(l.link_type, expected[i][1]) << i;
        EXPECT_EQ(l.from_unit, expected[i][2]);
        EXPECT_EQ(l.to_unit, expected[i][3]);
    }
}

TEST(LinkKeyFile, ALinkWithoutItsThreeNumbersAndTypeIsAReadError) {
    // Each line fails on its own: no type, no to unit, a non-number, 2147483648 (one past the
    // largest 32-bit int), or an empty line. Each gives the same read error naming the file.
    for (const char* line : {"1 10 11", "1 10", "1 x 11 goto", "1 10 2147483648 goto", ""}) {
        TestFrame t;
        HydroLinkState link;
        t.use_control_file("PauseError No\n");
        t.open_run_files();
        t.write_file("links.key", key_text("FILE        = l.bda", "TIMER       = l", "1",
                                           {"Qlink               m3    link discharge"}, {"1 10 11 goto", line}));
        t.expect_stop([&] { read_link_key_file(t.frame(), link, "links"); });
        EXPECT_EQ(t.read_file("run.err"), "ERROR while reading file: links.key\nERROR iostat: 5010\n") << line;
    }
}

TEST(TimerFile, ExtensionAddedOnlyWhenMissing) {
    struct Case {
        const char* timer_name;
        const char* file;
    };
    // The ".tim" check is case-sensitive: "steps.TIM" becomes "steps.TIM.tim".
    const Case cases[] = {{"steps", "steps.tim"}, {"steps.tim", "steps.tim"}, {"steps.TIM", "steps.TIM.tim"}};
    for (const Case& c : cases) {
        TestFrame t;
        HydroLinkState link;
        t.write_file("k.key", simple_key(c.timer_name));
        // Two steps in the file, so a count of 2 shows the expected file was the one opened.
        t.write_file(c.file, "0.0 2005\n1.0 2005\n");
        read_area_key_file(t.frame(), link, kSvatDomain, "k");
        read_timer_file(t.frame(), link, kSvatDomain, false);
        EXPECT_EQ(link.time_table(kSvatDomain).count, 2) << c.timer_name;
    }
}

TEST(TimerFile, FirstAndLastStepOfTheRun) {
    struct Case {
        double tim_start;
        double tim_end;
        int first;  // 0: stops with 5012
        int last;   // 0: stops with 5013
    };
    // Start and end are given as YYYYMMDD with a fraction. For example, 15 March is day 31 + 28 +
    // 14 = 73, which is step 74. When there is no exact match, the step before the time is taken.
    // A start before day 0 or after the last step, or an end past 31 March, cannot be found.
    const Case cases[] = {
        {20050301.0, 20050331.0, 60, 90},  // equal steps; a last step equal to TimEnd is accepted
        {20050301.12, 20050315.06, 60, 74},  // within a step: the step before
        {20050101.0, 20050102.0, 1, 2},
        {20041231.0, 20050201.0, 0, 0},  // before the first step
        {20050401.0, 20050402.0, 0, 0},  // after the last step
        {20050301.0, 20050331.000001, 60, 0},
        {20050301.0, 20050401.0, 60, 0},
    };
    for (const Case& c : cases) {
        TestFrame t;
        HydroLinkState link;
        t.use_control_file("PauseError No\n");
        t.open_run_files();
        t.write_file("k.key", simple_key("steps"));
        t.write_file("steps.tim", daily_steps_2005());
        kelvaro::Frame& frame = t.frame();
        frame.timers.tim_start = c.tim_start;
        frame.timers.tim_end = c.tim_end;
        read_area_key_file(frame, link, kSvatDomain, "k");
        SCOPED_TRACE(std::to_string(c.tim_start) + " " + std::to_string(c.tim_end));
        // When both ends are found, the search only sets first and last; all 90 steps stay in the
        // table and the current step starts at first.
        if (c.first != 0 && c.last != 0) {
            read_timer_file(frame, link, kSvatDomain, true);
            const TimeTable& table = link.time_table(kSvatDomain);
            EXPECT_EQ(table.count, 90);
            EXPECT_EQ(table.first, c.first);
            EXPECT_EQ(table.last, c.last);
            EXPECT_EQ(table.current_step, c.first);
            continue;
        }
        t.expect_stop([&] { read_timer_file(frame, link, kSvatDomain, true); });
        // The message depends only on first: the case {60, 0} finds its start and stops on the
        // end.
        EXPECT_EQ(frame.errors.message_lines[0], c.first == 0 ? "ERROR Start of simulation not found in timer-file"
                                                            : "ERROR End of simulation not found in timer-file");
        // The second line names the timer by its base name without ".tim".
        EXPECT_EQ(frame.errors.message_lines[1], "ERROR check tim-file VESTRO for time: steps");
    }
}

TEST(TimerFile, DaysAtTheEndOfTheYearCarryIntoTheNext) {
    TestFrame t;
    HydroLinkState link;
    t.write_file("k.key", simple_key("steps"));
    // 2005 has 365 days, so day 365.0 is 1 January 2006; 2004 has 366, so day 366.0 is 1 January
    // 2005. Steps stay in file order even when the dates go back.
    t.write_file("steps.tim", "364.0 2005\n365.0 2005\n365.5 2005\n365.0 2004\n366.0 2004\n366.5 2004\n");
    read_area_key_file(t.frame(), link, kSvatDomain, "k");
    read_timer_file(t.frame(), link, kSvatDomain, false);
    const TimeTable& table = link.time_table(kSvatDomain);
    std::vector<std::string> texts;
    for (const DateRecord& step : table.steps) texts.push_back(step.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"2005-12-31 00:00:00", "2006-01-01 00:00:00", "2006-01-01 12:00:00",
                                               "2004-12-31 00:00:00", "2005-01-01 00:00:00",
                                               "2005-01-01 12:00:00"}));
    // date_time holds the carried date as YYYYMMDD, and year follows the carry too.
    EXPECT_EQ(table.step(2).date_time, 20060101.0);
    EXPECT_EQ(table.step(2).year, 2006);
    EXPECT_EQ(table.step(2).decade, 1);
}

TEST(TimerFile, DaysCountOnIntoTheFollowingYearsAndBackIntoTheOnesBefore) {
    struct Case {
        const char* line;
        const char* time;
    };
    const Case cases[] = {
        {"367.0 2020", "2021-01-02 00:00:00"},   // 2020 has 366 days
        {"731.5 2005", "2007-01-02 12:00:00"},
        {"1461.0 2001", "2005-01-01 00:00:00"},  // three common years and 2004
        {"-1.0 2005", "2004-12-31 00:00:00"},
        {"-0.25 2005", "2004-12-31 18:00:00"},
        {"-366.0 2005", "2004-01-01 00:00:00"},
        {"-367.0 2005", "2003-12-31 00:00:00"},
        {"-0.5 2", "0001-12-31 12:00:00"},
        {"364.5 9999", "9999-12-31 12:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TestFrame t;
        HydroLinkState link;
        t.write_file("k.key", simple_key("steps"));
        // A first step at day 0 makes the case line step 2, the only step checked.
        t.write_file("steps.tim", std::string("0.0 2005\n") + c.line + "\n");
        read_area_key_file(t.frame(), link, kSvatDomain, "k");
        read_timer_file(t.frame(), link, kSvatDomain, false);
        const TimeTable& table = link.time_table(kSvatDomain);
        ASSERT_EQ(table.count, 2);
        EXPECT_EQ(table.step(2).text, c.time);
    }
}

TEST(TimerFile, RunEndingOn31DecemberFindsItsLastStep) {
    // TimEnd of a run up to 31 December is 1 January of the next year.
    TestFrame t;
    HydroLinkState link;
    t.use_control_file("PauseError No\nTimStart 20051201\nTimEnd 20051231\n");
    t.open_run_files();
    std::string steps;
    // Days 330 to 365 give 36 steps. 1 December is day 334 (the eleven months before it add up to
    // 334), and day 365 carries into 1 January 2006, which becomes the last step.
    for (int d = 330; d <= 365; ++d) steps += std::to_string(d) + ".0  2005\n";
    t.write_file("k.key", simple_key("steps"));
    t.write_file("steps.tim", steps);
    kelvaro::Frame& frame = t.frame();
    // Must run before read_timer_file so that tim_end, moved to 20060101, is what the search looks
    // for.
    setup_run_timers(frame, false, false);
    EXPECT_EQ(get_tim_end(frame), 20060101.0);
    read_area_key_file(frame, link, kSvatDomain, "k");
    read_timer_file(frame, link, kSvatDomain, true);
    const TimeTable& table = link.time_table(kSvatDomain);
    EXPECT_EQ(table.count, 36);
    EXPECT_EQ(table.step(table.first).text, "2005-12-01 00:00:00");
    EXPECT_EQ(table.last, 36);
    EXPECT_EQ(table.step(table.last).text, "2006-01-01 00:00:00");
}

TEST(KeyAndTimerFiles, ReadErrorsNameTheFile) {
    struct Case {
        const char* what;
        std::string key;
        const char* timer;  // nullptr: the key file fails
        const char* file;
        const char* status;
    };
    // The truncated key drops the final "1\n", so the file ends inside the one-entry list and
    // gives the end-of-file status -1. Among the timer cases, 1e400 overflows a double, 365.0 9999
    // and 3652425.0 1 count past year 9999, and -0.5 1 counts before year 1.
    const Case cases[] = {
        {"count not a number", key_text("FILE        = r.bda", "TIMER       = steps", "one", {}, {}), nullptr,
         "k.key", "ERROR iostat: 5010"},
        {"unit not a number", simple_key("steps", {"12a"}), nullptr, "k.key", "ERROR iostat: 5010"},
        {"ends inside the list", simple_key("steps").substr(0, simple_key("steps").size() - 2), nullptr, "k.key",
         "ERROR iostat:   -1"},
        {"name line without =", key_text("FILE          r.bda", "TIMER       = steps", "1", {}, {}), nullptr,
         "k.key", "ERROR iostat: 5010"},
        {"day value not a number", simple_key("steps"), "0.0 2005\nnoon 2005\n", "steps.tim", "ERROR iostat: 5010"},
        {"blank timer line", simple_key("steps"), "0.0 2005\n\n1.0 2005\n", "steps.tim", "ERROR iostat: 5010"},
        // Years outside 1..9999, and days that count into them, name no step.
        {"year too large", simple_key("steps"), "0 8888888888\n", "steps.tim", "ERROR iostat: 5010"},
        {"year 0", simple_key("steps"), "0.0 0\n", "steps.tim", "ERROR iostat: 5010"},
        {"year 10000", simple_key("steps"), "0.0 10000\n", "steps.tim", "ERROR iostat: 5010"},
        {"day beyond any year", simple_key("steps"), "1e400 2005\n", "steps.tim", "ERROR iostat: 5010"},
        {"day before any year", simple_key("steps"), "-1e400 2005\n", "steps.tim", "ERROR iostat: 5010"},
        {"day after year 9999", simple_key("steps"), "365.0 9999\n", "steps.tim", "ERROR iostat: 5010"},
        {"day before year 1", simple_key("steps"), "-0.5 1\n", "steps.tim", "ERROR iostat: 5010"},
        {"days of ten thousand years", simple_key("steps"), "3652425.0 1\n", "steps.tim", "ERROR iostat: 5010"},
        {"day not a number", simple_key("steps"), "nan 2005\n", "steps.tim", "ERROR iostat: 5010"},
    };
    for (const Case& c : cases) {
        TestFrame t;
        HydroLinkState link;
        t.use_control_file("PauseError No\n");
        t.open_run_files();
        t.write_file("k.key", c.key);
        // The timer file is written only for timer cases, so a failing key stops before any timer
        // file is needed.
        if (c.timer != nullptr) t.write_file("steps.tim", c.timer);
        kelvaro::Frame& frame = t.frame();
        // Both reads run inside one expected stop, so run.err holds the message from whichever
        // read fails first.
        t.expect_stop([&] {
            read_area_key_file(frame, link, kSvatDomain, "k");
            read_timer_file(frame, link, kSvatDomain, false);
        });
        EXPECT_EQ(t.read_file("run.err"), std::string("ERROR while reading file: ") + c.file + "\n" + c.status + "\n")
            << c.what;
    }
}

TEST(KeyFile, MissingFileAndMissingItem) {
    TestFrame t;
    HydroLinkState link;
    t.use_control_file("PauseError No\n");
    t.open_run_files();
    // The base name gets ".key" added before the existence check.
    t.expect_stop([&] { read_area_key_file(t.frame(), link, kSvatDomain, "absent"); });
    EXPECT_EQ(t.frame().errors.message_lines[0], "ERROR file: absent.key does not exist");
    // A second frame and state start clean, so the first stop's error lines cannot stand in
    // message_lines[0].
    TestFrame u;
    HydroLinkState other;
    u.use_control_file("PauseError No\n");
    u.open_run_files();
    // With no base name and no "key" item in the control file, the stop names the missing item.
    u.expect_stop([&] { read_area_key_file(u.frame(), other, kSvatDomain); });
    EXPECT_EQ(u.frame().errors.message_lines[0], "ERROR could not find item: key in controlfile");
}

}  // namespace
}  // namespace kelvaro
