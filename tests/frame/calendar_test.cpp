/*
 * Tests the calendar routines on time values written as yyyymmdd.hhmmss doubles. A date record
 * splits a value into its fields, a decade number (three per month), the text form and a day
 * number that counts 1900-01-01 as day 1, with the time of day as a fraction. Other tests cover
 * integer keys and comparison, conversion from a year and a day of the year, the calendar's
 * bounds, interval arithmetic in the same day-and-hhmmss form, month names, and the wall clock
 * read from the test frame.
 */
#include "frame/calendar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/test_frame.hpp"

namespace kelvaro {
namespace {

TEST(Calendar, DateRecordFields) {
    struct Case {
        double value;
        double year, month, day, hour, minute, second, decade, day_number;
        const char* text;
    };
    // 2000-01-01 is day 36525 because 1900 has no leap day, and noon on 29 February 2000 adds 59
    // days and half a day, giving 36584.5.
    const Case cases[] = {
        {19000101.0, 1900, 1, 1, 0, 0, 0, 1, 1.0, "1900-01-01 00:00:00"},
        {19000301.0, 1900, 3, 1, 0, 0, 0, 7, 60.0, "1900-03-01 00:00:00"},  // 1900 has no 29 February
        {20000101.0, 2000, 1, 1, 0, 0, 0, 1, 36525.0, "2000-01-01 00:00:00"},
        {20000229.12, 2000, 2, 29, 12, 0, 0, 6, 36525.0 + 59.5, "2000-02-29 12:00:00"},
        {20100310.0, 2010, 3, 10, 0, 0, 0, 7, 40246.0, "2010-03-10 00:00:00"},
        {20100311.0, 2010, 3, 11, 0, 0, 0, 8, 40247.0, "2010-03-11 00:00:00"},
        {20100321.0, 2010, 3, 21, 0, 0, 0, 9, 40257.0, "2010-03-21 00:00:00"},
        {20101231.235959, 2010, 12, 31, 23, 59, 59, 36, 40542.0 + 86399.0 / 86400.0, "2010-12-31 23:59:59"},
        {22000101.0, 2200, 1, 1, 0, 0, 0, 1, 109574.0, "2200-01-01 00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DateRecord r = make_date_record(c.value);
        EXPECT_EQ(r.year, c.year);
        EXPECT_EQ(r.month, c.month);
        EXPECT_EQ(r.day, c.day);
        EXPECT_EQ(r.hour, c.hour);
        EXPECT_EQ(r.minute, c.minute);
        EXPECT_EQ(r.second, c.second);
        EXPECT_EQ(r.decade, c.decade);
        EXPECT_DOUBLE_EQ(r.day_number, c.day_number);
        // date_time keeps the input value unchanged.
        EXPECT_EQ(r.date_time, c.value);
        EXPECT_EQ(r.text, c.text);
        // datetime_number_day_number drops the time of day: it equals the floor of day_number.
        EXPECT_EQ(datetime_number_day_number(c.value), std::floor(c.day_number));
    }
}

TEST(Calendar, FieldsComeFromTheTextNotTheArithmetic) {
    // 20100101 + 0.06 is not the double nearest to 20100101.06; both must
    // still split into 06:00:00 and compare equal.
    double computed = 20100101.0 + 0.06;
    // A key is the fields written as one integer, yyyymmddhhmmss, so both doubles map to
    // 20100101060000.
    EXPECT_EQ(time_value_key(computed), 20100101060000LL);
    EXPECT_EQ(time_value_key(20100101.06), 20100101060000LL);
    EXPECT_EQ(compare_time_values(computed, 20100101.06), 0);
    EXPECT_EQ(make_date_record(computed).text, "2010-01-01 06:00:00");
    EXPECT_EQ(compose_time_value(2010, 1, 1, 6), 20100101.06);
    EXPECT_EQ(time_value_from_key(20101231235959LL), 20101231.235959);
    // 20100101.000001 is one second later, and compare_time_values returns -1 when its first value
    // is the earlier one.
    EXPECT_EQ(compare_time_values(20100101.0, 20100101.000001), -1);
    // A negative value gives the value times one million as a whole number: -1.0 becomes -1000000.
    EXPECT_EQ(time_value_key(-1.0), -1000000LL);
}

// Day 1.0 is midnight on 1 January and the fraction is the time of day, so 2001 day 32.5 is 1
// February at 12:00; results round to whole seconds, which turns a third of a day into 08:00 and
// 366 - 1e-9 into midnight.
TEST(Calendar, DateRecordFromDayOfYear) {
    struct Case {
        double year, day_of_year, value;
    };
    const Case cases[] = {
        {2001, 32.5, 20010201.12},
        {2000, 60.25, 20000229.06},
        {2001, 60.0, 20010301.0},
        {2010, 365.75, 20101231.18},
        {2010, 1.0 + 1.0 / 3.0, 20100101.08},  // a third of a day is 08:00, not 07:59:59
        {2010, 2.0 + 3661.0 / 86400.0, 20100102.010101},
        // Past the end of the year: the next year, not a 32nd of December.
        {2005, 366.0, 20060101.0},
        {2005, 366.0 - 1.0e-9, 20060101.0},  // rounds to midnight
        {2004, 367.0, 20050101.0},
        {2004, 367.5, 20050101.12},
        {2001, 1462.0, 20050101.0},
        {1900, 36525.0, 20000101.0},  // 1900 is no leap year, 2000 is
        {2000, 3654.0, 20100101.0},
        // Before 1 January: the years before.
        {2005, 0.0, 20041231.0},
        {2005, 0.75, 20041231.18},
        {2005, -365.0, 20040101.0},
        {2005, -365.5, 20031231.12},
        {2001, -1460.0, 19970101.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(time_value_from_day_of_year(c.year, c.day_of_year), c.value);
        EXPECT_EQ(make_date_record(c.year, c.day_of_year).date_time, c.value);
    }
}

// The calendar runs from 0001-01-01 00:00 up to, not including, 10000-01-01: year 1 day 0.5 falls
// before it and 9999 day 366.0 after it, and year 0 or 10000 is out even when the day would bring
// the date inside.
TEST(Calendar, DayOfYearWithinTheCalendar) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double year, day_of_year;
        bool within;
    };
    const Case cases[] = {
        {2020, 368.0, true},        {2005, -400.0, true},      {1, 1.0, true},          {1, 0.5, false},
        {9999, 365.99, true},       {9999, 366.0, false},      {0, 400.0, false},       {10000, -400.0, false},
        {2005, inf, false},         {2005, -inf, false},       {2005, std::nan(""), false},
        {std::nan(""), 1.0, false}, {1, 3652059.0, true},      {1, 3652060.0, false},   {9999, -3651693.0, true},
        {9999, -3651694.0, false},  {2005, 1e300, false},      {2005, -1e300, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(day_of_year_in_calendar(c.year, c.day_of_year), c.within) << c.year << " " << c.day_of_year;
    }
}

// The interval uses the same encoding, whole days before the point and hhmmss after it: 0.02 is
// two hours (23:00 plus 0.02 gives 01:00 the next day), 0.0030 is thirty minutes and 0.000001 one
// second.
TEST(Calendar, AddTimeInterval) {
    struct Case {
        double value, interval, expected;
    };
    const Case cases[] = {
        {20110101.0, -1.0, 20101231.0},
        {20100131.0, 1.0, 20100201.0},
        {20101231.23, 0.02, 20110101.01},
        {20100101.0, 60.0, 20100302.0},
        {20000228.0, 1.0, 20000229.0},
        {19000228.0, 1.0, 19000301.0},
        {20000301.0, -1.0, 20000229.0},
        {20100301.0, -1.0, 20100228.0},
        {20110101.01, -0.02, 20101231.23},
        {20100101.0030, 0.0030, 20100101.01},
        {20100101.000059, 0.000001, 20100101.0001},
        {20100101.0, 365.0, 20110101.0},
        {20100101.0, -365.0, 20090101.0},
        {20100315.12, 0.0, 20100315.12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " + " << c.interval);
        EXPECT_EQ(add_time_interval(c.value, c.interval), c.expected);
    }
}

TEST(Calendar, SplitTimeIntervalKeepsTheSign) {
    // Each part carries the interval's sign: -2.013005 is -2 days, -1 hour, -30 minutes and -5
    // seconds.
    IntervalParts p = split_time_interval(-2.013005);
    EXPECT_EQ(p.days, -2);
    EXPECT_EQ(p.hours, -1);
    EXPECT_EQ(p.minutes, -30);
    EXPECT_EQ(p.seconds, -5);
}

// time_between returns seconds from the first value to the second, negative when the second is
// earlier; 1 January 00:00 to 2 January 01:00 is 25 hours, 90000 seconds.
TEST(Calendar, TimeBetween) {
    EXPECT_EQ(time_between(20100101.0, 20100102.01), 25 * 3600.0);
    EXPECT_EQ(time_between(20100102.01, 20100101.0), -25 * 3600.0);
    EXPECT_EQ(time_between(20101231.23, 20110101.01), 2 * 3600.0);
    EXPECT_EQ(time_between(20000228.0, 20000301.0), 2 * 86400.0);
    EXPECT_EQ(time_between(20100101.123456, 20100101.123456), 0.0);
}

TEST(Calendar, YearsAndDays) {
    EXPECT_EQ(year_of_day_number(364), 1900);
    EXPECT_EQ(year_of_day_number(365), 1901);
    EXPECT_EQ(year_of_day_number(-1), 1899);
    EXPECT_EQ(year_of_day_number(36523), 1999);
    EXPECT_EQ(year_of_day_number(36524), 2000);

    // A century year is a leap year only when divisible by 400, as 1900, 2000 and 2100 show.
    const std::pair<double, bool> leaps[] = {{1900, false}, {2000, true}, {2004, true}, {2010, false}, {2100, false}};
    for (auto [year, leap] : leaps) EXPECT_EQ(is_leap_year(year), leap) << year;

    const std::pair<double, double> days[] = {
        {20000101.0, 1}, {20100301.0, 60}, {20000301.0, 61}, {20101231.0, 365}, {20001231.18, 366}};
    // 1 March is day 60 in 2010 but 61 in the leap year 2000, whose 31 December is day 366.
    for (auto [value, day] : days) EXPECT_EQ(day_of_year(make_date_record(value)), day) << value;
}

TEST(Calendar, Decades) {
    // Days 1 to 10 give a month's first decade, 11 to 20 the second and 21 to the month's last day
    // the third, so month m starts at decade 3 * (m - 1) + 1.
    for (int month = 1; month <= 12; ++month) {
        SCOPED_TRACE(month);
        EXPECT_EQ(decade_of_date(1, month), (month - 1) * 3 + 1);
        EXPECT_EQ(decade_of_date(10, month), (month - 1) * 3 + 1);
        EXPECT_EQ(decade_of_date(11, month), (month - 1) * 3 + 2);
        EXPECT_EQ(decade_of_date(20, month), (month - 1) * 3 + 2);
        EXPECT_EQ(decade_of_date(21, month), (month - 1) * 3 + 3);
        EXPECT_EQ(decade_of_date(month_length(2000, month), month), (month - 1) * 3 + 3);
    }
}

TEST(Calendar, MonthNames) {
    testing::TestFrame t;
    // A name matches in title case or lowercase; in capitals it returns 0 and writes " Illegal
    // month" on screen row 23, while a match writes nothing.
    EXPECT_EQ(month_number_from_name(t.frame(), "Jan"), 1);
    EXPECT_EQ(month_number_from_name(t.frame(), "sep"), 9);
    EXPECT_EQ(month_number_from_name(t.frame(), "Dec"), 12);
    EXPECT_TRUE(t.screen().written.empty());
    EXPECT_EQ(month_number_from_name(t.frame(), "SEP"), 0);
    EXPECT_EQ(t.screen().row(23), " Illegal month");
}

TEST(Calendar, WallClock) {
    testing::TestFrame t;
    // The test frame's clock sets the wall time; 14 December lies in the second decade of month
    // 12, decade 35.
    t.clock().set({2026, 12, 14, 9, 5, 7});
    DateRecord now = date_record_now(t.frame());
    EXPECT_EQ(now.text, "2026-12-14 09:05:07");
    EXPECT_EQ(now.date_time, 20261214.090507);
    EXPECT_EQ(now.decade, 35);
    EXPECT_DOUBLE_EQ(now.day_number, make_date_record(20261214.090507).day_number);
    EXPECT_EQ(seconds_of_day_now(t.frame()), 9 * 3600 + 5 * 60 + 7);
}

}  // namespace
}  // namespace kelvaro
