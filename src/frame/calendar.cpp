/*
 * Converts between decimal date-time numbers of the form YYYYMMDD.hhmmss, their separate fields,
 * day numbers counted from 1 January 1900 and days of a year, all in the proleptic Gregorian
 * calendar. Most functions first turn a number into an integer key built from its six-decimal
 * text, so that values are compared, split and rebuilt digit by digit rather than through binary
 * fractions. All day counts rest on year_start. calendar_day brings a day of the year that runs
 * past either end of its year into the year where it really falls. The last two functions read the
 * frame's clock.
 */
#include "frame/calendar.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame/clock.hpp"
#include "frame/console.hpp"
#include "frame/files.hpp"
#include "frame/frame.hpp"

namespace kelvaro {

namespace {

constexpr std::array<int, 12> kMonthLengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// The day of the year on which each month starts, counted from 1; from March on the leap table is
// one day later, so 1 March is day 60 in a common year and day 61 in a leap year.
constexpr std::array<int, 12> kFirstDayCommon = {1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
constexpr std::array<int, 12> kFirstDayLeap = {1, 32, 61, 92, 122, 153, 183, 214, 245, 275, 306, 336};

bool leap(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

const std::array<int, 12>& first_days_of_months(long long year) {
    return leap(year) ? kFirstDayLeap : kFirstDayCommon;
}

// Rounds the quotient down rather than toward zero as / does, so floor_div(-1, 4) is -1, and years
// before year 1 still count their leap years right.
long long floor_div(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Leap years from year 1 up to and including `year` (proleptic Gregorian).
long long leap_years_through(long long year) {
    return floor_div(year, 4) - floor_div(year, 100) + floor_div(year, 400);
}

// Days from 1 January 1900 to 1 January of `year`.
long long year_start(int year) {
    // Adds the leap years from 1900 through year - 1, less the 460 up to 1899, to 365 days a year:
    // year_start(1900) is 0 and year_start(2000) is 36500 + 24 = 36524, since 1900 is no leap
    // year.
    return 365LL * (year - 1900) + leap_years_through(year - 1) - leap_years_through(1899);
}

// Days from 1 January 1900 to the first of the month.
long long days_before_month(int year, int month) {
    // The month is clamped to 1..12, so an out-of-range month counts as January or December
    // instead of reading past the table.
    return year_start(year) + first_days_of_months(year)[std::clamp(month, 1, 12) - 1] - 1;
}

// A year and a day of that year counted on past its end or back before its
// start, brought into the year the day lies in.
struct CalendarDay {
    long long year = 0;
    long long day_of_year = 1;  // 1 = 1 January
    long long seconds = 0;      // of the day
};

CalendarDay calendar_day(double year, double day_of_year) {
    double whole = std::floor(day_of_year);
    // The time of day in whole seconds, rounded: a fraction that stands for
    // 06:00 but lies a hair below it must not come out as 05:59:59.
    long long seconds = std::llround((day_of_year - whole) * 86400.0);
    // Rounding can reach a whole day, for example with a fraction of 0.9999999; that time then
    // becomes 00:00:00 of the next day.
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += 1.0;
    }
    // Days from 1 January 1900 of the day itself; the year follows from them.
    const long long days = year_start(static_cast<int>(year)) + static_cast<long long>(whole) - 1;
    // 146097 days make 400 Gregorian years, so this guess lands near the answer and the two loops
    // settle it. Example: year 2023, day 366 gives days = year_start(2024), so y becomes 2024 and
    // the day becomes 1.
    long long y = 1900 + floor_div(days * 400, 146097);
    while (year_start(static_cast<int>(y)) > days) --y;
    while (year_start(static_cast<int>(y + 1)) <= days) ++y;
    return {y, days - year_start(static_cast<int>(y)) + 1, seconds};
}

}  // namespace

// The key is the value's six-decimal text with the point dropped, read as one integer:
// 20240305.063 becomes 20240305063000. A non-finite value gives 0.
long long time_value_key(double value) {
    if (!std::isfinite(value)) return 0;
    // Beyond this the key no longer fits; no calendar value comes near it.
    constexpr double kLimit = 9.0e12;
    if (value > kLimit) value = kLimit;
    if (value < -kLimit) value = -kLimit;
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.6f", value);
    // Six decimals always stand behind the point: the text without it is the key.
    std::memmove(buf + n - 7, buf + n - 6, 6);
    long long key = 0;
    std::from_chars(buf, buf + n - 1, key);
    return key;
}

double time_value_from_key(long long key) {
    // Both operands are exact, and the division is correctly rounded: the
    // result is the double nearest to the decimal, as reading its text gives.
    return static_cast<double>(key) / 1.0e6;
}

double compose_time_value(double year, double month, double day, double hour, double minute, double second) {
    // Shifts each part into its own digits, so 2024, 3, 5, 6, 30, 0 give 20240305.063; the round
    // trip through the key rounds the sum to six decimals.
    double sum = year * 10000.0 + month * 100.0 + day + hour / 100.0 + minute / 10000.0 + second / 1000000.0;
    return time_value_from_key(time_value_key(sum));
}

// Two values that agree to six decimals, that is to the second, compare equal.
int compare_time_values(double a, double b) {
    long long ka = time_value_key(a);
    long long kb = time_value_key(b);
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

DateTimeParts split_datetime_number(double date_time) {
    long long key = time_value_key(date_time);
    // The key's upper digits hold the date and its last six hold the clock: key 20240305063000
    // splits into 2024, 3, 5, 6, 30 and 0.
    long long date = key / 1000000;
    long long clock = key % 1000000;
    DateTimeParts p;
    p.year = static_cast<double>(date / 10000);
    p.month = static_cast<double>((date / 100) % 100);
    p.day = static_cast<double>(date % 100);
    p.hour = static_cast<double>(clock / 10000);
    p.minute = static_cast<double>((clock / 100) % 100);
    p.second = static_cast<double>(clock % 100);
    return p;
}

IntervalParts split_time_interval(double interval) {
    // An interval holds its days before the point and hhmmss after it, so 1.15 is one day and
    // fifteen hours. A negative interval gives parts that are all zero or negative, because / and
    // % truncate toward zero.
    long long key = time_value_key(interval);
    long long clock = key % 1000000;
    IntervalParts p;
    p.days = static_cast<double>(key / 1000000);
    p.hours = static_cast<double>(clock / 10000);
    p.minutes = static_cast<double>((clock / 100) % 100);
    p.seconds = static_cast<double>(clock % 100);
    return p;
}

bool is_leap_year(double year) { return leap(static_cast<long long>(year)); }

int month_length(int year, int month) {
    if (month < 1 || month > 12) return 0;
    if (month == 2 && leap(year)) return 29;
    return kMonthLengths[month - 1];
}

double year_of_day_number(double days_since_1900) {
    if (days_since_1900 < 0) return 1899.0;
    long long n = static_cast<long long>(std::floor(days_since_1900));
    // No year has more than 366 days, so this start never passes the answer and the loop only has
    // to step up: n = 36524 starts at 1999 and ends at 2000.
    long long year = 1900 + n / 366;  // never past the answer
    while (year_start(static_cast<int>(year + 1)) <= n) ++year;
    return static_cast<double>(year);
}

double decade_of_date(double day, double month) {
    const auto d = static_cast<long long>(day);
    // Ten-day periods numbered 1 to 36, three per month, with the third running from the 21st to
    // the month's end: 15 March gives (3 - 1) * 3 + 1 + 1 = 8.
    return static_cast<int>((static_cast<long long>(month) - 1) * 3 + 1 + (d > 10 ? 1 : 0) + (d > 20 ? 1 : 0));
}

double datetime_number_day_number(const DateRecord& record) {
    int year = static_cast<int>(record.year);
    // 1 January 1900 is day number 1; only whole days count and the time of day is left out.
    return static_cast<double>(days_before_month(year, static_cast<int>(record.month))) + std::floor(record.day);
}

double datetime_number_day_number(double date_time) {
    return datetime_number_day_number(make_date_record(date_time));
}

double day_of_year(const DateRecord& record) {
    // This comes to floor(day_number) - year_start(year), so 1 January is day 1.
    return 1.0 + std::floor(record.day_number) - static_cast<double>(year_start(static_cast<int>(record.year)) + 1);
}

DateRecord make_date_record(double date_time) {
    DateTimeParts p = split_datetime_number(date_time);
    int year = static_cast<int>(p.year);
    int month = static_cast<int>(p.month);
    DateRecord r;
    r.year = p.year;
    r.month = p.month;
    r.day = p.day;
    r.hour = p.hour;
    r.minute = p.minute;
    r.second = p.second;
    r.decade = decade_of_date(p.day, p.month);
    // The same day number as datetime_number_day_number plus the time of day as a fraction: 1
    // January 1900 06:00 gives 1.25.
    r.day_number = static_cast<double>(days_before_month(year, month)) + p.day +
                   (3600.0 * p.hour + 60.0 * p.minute + p.second) / 86400.0;
    // Stores the value rounded to six decimals, as the key holds it.
    r.date_time = time_value_from_key(time_value_key(date_time));
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02lld %02lld:%02lld:%02lld", year, month,
                  static_cast<long long>(p.day), static_cast<long long>(p.hour), static_cast<long long>(p.minute),
                  static_cast<long long>(p.second));
    r.text = text;
    return r;
}

double time_value_from_day_of_year(double year, double day_of_year) {
    const CalendarDay d = calendar_day(year, day_of_year);
    const auto& table = first_days_of_months(d.year);
    // The last month that starts on or before the day; the day is at least 1.
    const auto month = std::upper_bound(table.begin(), table.end(), d.day_of_year) - table.begin();
    // In a leap year, day 61 has three month starts at or before it (1, 32 and 61), so it is
    // March, day 1.
    const long long day = 1 + d.day_of_year - table[static_cast<std::size_t>(month - 1)];
    return compose_time_value(static_cast<double>(d.year), static_cast<double>(month), static_cast<double>(day),
                              static_cast<double>(d.seconds / 3600), static_cast<double>((d.seconds / 60) % 60),
                              static_cast<double>(d.seconds % 60));
}

bool day_of_year_in_calendar(double year, double day_of_year) {
    // The range test is negated so that a NaN year also counts as outside the calendar.
    if (!(year >= kFirstCalendarYear && year <= kLastCalendarYear)) return false;
    // More days than the calendar holds are outside it whatever the year;
    // the bound also keeps the day count within a whole number.
    constexpr double kMostDays = 366.0 * (kLastCalendarYear - kFirstCalendarYear + 2);
    if (!(std::fabs(day_of_year) <= kMostDays)) return false;
    const long long y = calendar_day(year, day_of_year).year;
    return y >= kFirstCalendarYear && y <= kLastCalendarYear;
}

DateRecord make_date_record(double year, double day_of_year) {
    return make_date_record(time_value_from_day_of_year(year, day_of_year));
}

double add_time_interval(double date_time, double interval) {
    DateTimeParts t = split_datetime_number(date_time);
    IntervalParts i = split_time_interval(interval);
    long long year = static_cast<long long>(t.year);
    long long month = static_cast<long long>(t.month);
    long long day = static_cast<long long>(t.day);
    long long hour = static_cast<long long>(t.hour) + static_cast<long long>(i.hours);
    long long minute = static_cast<long long>(t.minute) + static_cast<long long>(i.minutes);
    long long second = static_cast<long long>(t.second) + static_cast<long long>(i.seconds);
    // One carry a field, up when adding and down when taking away.
    const bool forward = interval >= 0.0;
    const auto carry = [forward](long long& field, long long& next, long long base) {
        if (forward && field >= base) {
            field -= base;
            ++next;
        } else if (!forward && field < 0) {
            field += base;
            --next;
        }
    };
    carry(second, minute, 60);
    carry(minute, hour, 60);
    // The days are added before the hours carry, so the month loops below see the full count of
    // days.
    day += static_cast<long long>(i.days);
    // Example: 20240131.12 plus 1.15 gives hour 27 and day 32, then hour 3 and day 33, and the
    // loop below turns that into 2 February at 03:00.
    carry(hour, day, 24);
    // This can step over several months when the interval holds many days.
    while (forward && day > month_length(static_cast<int>(year), static_cast<int>(month))) {
        day -= month_length(static_cast<int>(year), static_cast<int>(month));
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    while (!forward && day < 1) {
        if (--month < 1) {
            month = 12;
            --year;
        }
        day += month_length(static_cast<int>(year), static_cast<int>(month));
    }
    return compose_time_value(static_cast<double>(year), static_cast<double>(month), static_cast<double>(day),
                              static_cast<double>(hour), static_cast<double>(minute), static_cast<double>(second));
}

double time_between(double a, double b) {
    // Orders the two values so the day difference runs from early to late, then restores the sign:
    // from 20240101.0 to 20231231.23 gives -3600 seconds.
    bool swapped = compare_time_values(a, b) > 0;
    DateRecord early = make_date_record(swapped ? b : a);
    DateRecord late = make_date_record(swapped ? a : b);
    // The clock difference may be negative; the difference in days makes up for it.
    double seconds = (late.hour - early.hour) * 3600.0 + (late.minute - early.minute) * 60.0 +
                     (late.second - early.second);
    double early_day = datetime_number_day_number(early);
    double late_day = datetime_number_day_number(late);
    if (late_day != early_day) seconds += (late_day - early_day) * 86400.0;
    return swapped ? -seconds : seconds;
}

double month_number_from_name(Frame& frame, std::string_view name) {
    static constexpr std::array<const char*, 12> kNames = {"jan", "feb", "mar", "apr", "may", "jun",
                                                           "jul", "aug", "sep", "oct", "nov", "dec"};
    std::string_view text = trim_right(name);
    // The name must be exactly three letters once trailing blanks are trimmed. The first letter
    // may be upper or lower case and the other two must be lower case, so "Mar" and "mar" give 3
    // but "MAR" does not.
    if (text.size() == 3) {
        for (int m = 0; m < 12; ++m) {
            const char* lower = kNames[m];
            bool tail = text[1] == lower[1] && text[2] == lower[2];
            char upper_first = static_cast<char>(lower[0] - 'a' + 'A');
            if (tail && (text[0] == lower[0] || text[0] == upper_first)) return m + 1;
        }
    }
    // Any other text shows a console line and gives 0.
    frame.console.show_console_line(" Illegal month", 23);
    return 0.0;
}

DateRecord date_record_now(Frame& frame) {
    LocalTime now = frame.clock().now();
    // Passes the clock's fields through compose_time_value, so the record is built from one
    // rounded date-time number.
    return make_date_record(compose_time_value(now.year, now.month, now.day, now.hour, now.minute, now.second));
}

int seconds_of_day_now(Frame& frame) {
    LocalTime now = frame.clock().now();
    return now.hour * 3600 + now.minute * 60 + now.second;
}

}  // namespace kelvaro
