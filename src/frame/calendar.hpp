// Calendar and date records: time values yyyymmdd.hhmmss, day numbers from
// 1 January 1900, decades of the year.
//
// A time value's digits are always taken from its text "%15.6f", never from
// floating-point arithmetic on the value, so 20100101.06 splits into 06:00:00
// however it was computed. `time_value_key` turns that text into an exact
// integer yyyymmddhhmmss; compare time values through it where equality
// matters, and build them through `time_value_from_key` so that values made on
// different paths are the same double.
#pragma once

#include <string>
#include <string_view>

namespace kelvaro {

class Frame;

struct DateRecord {
    double year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    double decade = 0;      // 1-36
    double day_number = 0;  // 1 January 1900 = 1, plus the fraction of the day
    double date_time = 0;   // yyyymmdd.hhmmss
    std::string text;       // "yyyy-mm-dd hh:mm:ss"
};

// The fields of a time value, or of an interval days.hhmmss (a negative
// interval has all its parts negative).
struct DateTimeParts {
    double year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
struct IntervalParts {
    double days = 0, hours = 0, minutes = 0, seconds = 0;
};

// yyyymmddhhmmss of the value's text "%15.6f" (negative for a negative value).
long long time_value_key(double value);
// The double nearest to the decimal yyyymmdd.hhmmss of a key, as reading its
// text would give.
double time_value_from_key(long long key);
// The time value of whole fields; fields out of their usual range are
// composed as the sum year*10000 + month*100 + day + hour/100 + ... .
double compose_time_value(double year, double month, double day, double hour = 0, double minute = 0,
                          double second = 0);
// -1, 0 or 1 as a is before, equal to or after b, by their keys.
int compare_time_values(double a, double b);

DateTimeParts split_datetime_number(double date_time);
IntervalParts split_time_interval(double interval);

DateRecord make_date_record(double date_time);

// The years a time value can name.
inline constexpr int kFirstCalendarYear = 1;
inline constexpr int kLastCalendarYear = 9999;

// From a year and a day of the year with fraction (1.0 = 1 January 00:00); a
// day past the end of the year lies in the following years (day 366 of 2005
// is 1 January 2006, day 731 is 1 January 2007) and a day before the first in
// the years before (day 0 of 2005 is 31 December 2004). The caller makes sure
// of day_of_year_in_calendar.
DateRecord make_date_record(double year, double day_of_year);
double time_value_from_day_of_year(double year, double day_of_year);
// Whether the year and the day, counted either way, name a time within the
// calendar's years; false for a number that is not finite.
bool day_of_year_in_calendar(double year, double day_of_year);

// Adds a signed interval days.hhmmss with carries through the calendar.
double add_time_interval(double date_time, double interval);
// Seconds from a to b (negative when a is later).
// No run calls this; it is kept, and Calendar.TimeBetween tests it.
double time_between(double a, double b);

// No run calls this; it is kept, and Calendar.YearsAndDays tests it.
bool is_leap_year(double year);
int month_length(int year, int month);          // 0 for a month outside 1-12
// No run calls this; it is kept, and Calendar.YearsAndDays tests it.
double year_of_day_number(double days_since_1900);
// No run calls this; it is kept, and Calendar.YearsAndDays tests it.
double day_of_year(const DateRecord& record);
double decade_of_date(double day, double month);
double datetime_number_day_number(const DateRecord& record);
// No run calls this; it is kept, and Calendar.DateRecordFields tests it.
double datetime_number_day_number(double date_time);

// 1-12 for "Jan"/"jan" .. "Dec"/"dec"; anything else shows "Illegal month" on
// the console and gives 0.
// No run calls this; it is kept, and Calendar.MonthNames tests it.
double month_number_from_name(Frame& frame, std::string_view name);

DateRecord date_record_now(Frame& frame);
int seconds_of_day_now(Frame& frame);

}  // namespace kelvaro
